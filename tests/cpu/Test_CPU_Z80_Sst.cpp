// The Z80 single-step vectors, and the runner's own checks on hand-made cases.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "tests/cpu/SstZ80.h"
#include "tests/support/Assets.h"

namespace {

// Runs each gzipped vector file in the asset folder through RunZ80SstFile, then checks that same
// function on cases whose verdict is known beforehand. Case builds one test case as JSON text, the
// fixture's Write compresses text into a temporary file, and the runner reports back through the
// counts and an error string. The hand-made cases need no assets.
TEST(Z80SingleStep, EveryVectorFilePasses) {
  const auto folder = testsupport::AssetPath("cpu/z80_sst_v1");
  // directory_iterator throws on a missing folder, so this check has to come first.
  QUELMAR_REQUIRE_ASSET(folder);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (!path.ends_with(".json.gz")) continue;
    ++files;
    SstCounts counts;
    std::string error;
    ASSERT_TRUE(RunZ80SstFile(path, counts, error)) << error;
    EXPECT_EQ(counts.Failed, 0u) << path << "\n" << error;
    // A file whose cases were all excused, or that held none, would also show zero failures.
    EXPECT_GT(counts.Passed, 0u) << path;
  }
  EXPECT_GT(files, 0);
}

// A case: registers as JSON text around a program at 0100h.
std::string Case(const std::string& name, const std::string& ram, const std::string& finalA,
                 const std::string& finalPc, int cycles, const std::string& ports = "") {
  const std::string regs = R"("b":0,"c":0,"d":0,"e":0,"f":0,"h":0,"l":0,"i":0,"r":0,"sp":0,"ix":0,"iy":0,)"
                           R"("af_":0,"bc_":0,"de_":0,"hl_":0,"im":0,"iff1":0,"iff2":0,"wz":0,"ei":0,"p":0,"q":0)";
  std::string cyc;
  for (int i = 0; i < cycles; ++i) cyc += std::string(i ? "," : "") + "[256,null,\"----\"]";
  // Both states share regs and ram, so a case can expect only pc and A to change. The ports text
  // is spliced in after the cycles array and brings its own leading comma.
  return "{\"name\":\"" + name + "\",\"initial\":{\"pc\":256,\"a\":18," + regs + ",\"ram\":" + ram +
         "},\"final\":{\"pc\":" + finalPc + ",\"a\":" + finalA + "," + regs + ",\"ram\":" + ram + "},\"cycles\":[" +
         cyc + "]" + ports + "}";
}

class Z80SstRunner : public ::testing::Test {
 protected:
  // The file is named after the running test, so a second call within one test overwrites the
  // first file: run each before writing the next.
  std::string Write(const std::string& text) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".json.gz")).string();
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    // Two writes in one test list the same path twice; remove returns false for a file already
    // gone instead of throwing.
    for (const auto& p : paths_) std::filesystem::remove(p);
  }
  std::vector<std::string> paths_;
};

TEST_F(Z80SstRunner, CountsPassedFailedAndExcusedCases) {
  // Port 4862 is 12FEh: A (18, or 12h) forms the high address byte and the operand FEh the low
  // one. Port 4863 is 12FFh, so that last case must fail.
  const std::string text = "[" + Case("NOP", "[[256,0]]", "18", "257", 4) + "," +
                           Case("NOP with a wrong A", "[[256,0]]", "19", "257", 4) + "," +
                           Case("NOP with wrong T-states", "[[256,0]]", "18", "257", 5) + "," +
                           Case("lone DD prefix", "[[256,221],[257,0]]", "18", "258", 8) + "," +
                           Case("IN A,(FEh)", "[[256,219],[257,254]]", "90", "258", 11, R"(,"ports":[[4862,90,"r"]])") +
                           "," + Case("OUT (FEh),A", "[[256,211],[257,254]]", "18", "258", 11, R"(,"ports":[[4862,18,"w"]])") +
                           "," + Case("OUT to the wrong port", "[[256,211],[257,254]]", "18", "258", 11,
                                      R"(,"ports":[[4863,18,"w"]])") +
                           "]";
  SstCounts counts;
  std::string error;
  ASSERT_TRUE(RunZ80SstFile(Write(text), counts, error)) << error;
  EXPECT_EQ(counts.Passed, 3u) << error;
  EXPECT_EQ(counts.Failed, 3u);
  EXPECT_EQ(counts.Excused, 1u);
  // The message is in hexadecimal, actual value first: 18 prints as 12, and the wanted 19 as 13.
  EXPECT_NE(error.find("NOP with a wrong A: A=12 (want 13"), std::string::npos) << error;
  EXPECT_NE(error.find("T-states=4 (want 5"), std::string::npos) << error;
}

TEST_F(Z80SstRunner, UnreadableFilesAreReported) {
  SstCounts counts;
  std::string error;
  EXPECT_FALSE(RunZ80SstFile("/nonexistent/vectors.json.gz", counts, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(RunZ80SstFile(Write("[{\"name\": 1"), counts, error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(RunZ80SstFile(Write("[{\"name\":\"no registers\"}]"), counts, error));
  EXPECT_NE(error.find("malformed"), std::string::npos);
}

}  // namespace
