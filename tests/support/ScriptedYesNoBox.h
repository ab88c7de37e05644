#pragma once
// A question box for tests: it records every question as "caption|text" and gives the answer
// set beforehand.

#include <string>
#include <vector>

#include "settings/Common.h"

namespace testsupport {

class ScriptedYesNoBox : public YesNoBox {
 public:
  bool Ask(const std::string& Text, const std::string& Caption) override {
    Asked.push_back(Caption + "|" + Text);
    return Answer;
  }
  bool Answer = true;
  std::vector<std::string> Asked;
};

}  // namespace testsupport
