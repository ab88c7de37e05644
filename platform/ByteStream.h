#pragma once
// Little-endian field-by-field byte streams for every stored format (state chunks,
// bitmap streams, disk structures). Each stored record has one field list written as
//   template <class Io> void Fields(Io& io, Record& r) { io(r.A); io(r.B); ... }
// so saving (ByteWriter) and loading (ByteReader) can never drift apart.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace platform {

// Writes into a caller's buffer; a write past its end is dropped and clears ok(). The
// appending form writes at the end of a vector, which grows with every field, so a format
// never has to know its size before it is written.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<uint8_t> out) : out_(out) {}
  static ByteWriter Appending(std::vector<uint8_t>& out) {
    ByteWriter w(out);
    w.grow_ = &out;
    w.pos_ = out.size();
    return w;
  }

  template <class T>
    requires std::is_integral_v<T>
  void operator()(const T& v) {
    if (!reserve(sizeof(T))) return;
    for (size_t i = 0; i < sizeof(T); ++i)
      out_[pos_++] = static_cast<uint8_t>(static_cast<std::make_unsigned_t<T>>(v) >> (8 * i));
  }
  template <class T, size_t N>
  void operator()(const T (&a)[N]) {
    for (const T& v : a) (*this)(v);
  }
  void bytes(const void* p, size_t n) {
    if (n == 0 || !reserve(n)) return;  // no bytes may come from no buffer
    std::memcpy(out_.data() + pos_, p, n);
    pos_ += n;
  }

  size_t position() const { return pos_; }
  bool ok() const { return ok_; }

 private:
  bool reserve(size_t n) {
    if (!ok_) return false;
    if (out_.size() - pos_ >= n) return true;
    if (grow_ == nullptr) return ok_ = false;
    grow_->resize(pos_ + n);  // the vector's own growth keeps this amortised
    out_ = *grow_;
    return true;
  }
  std::span<uint8_t> out_;
  std::vector<uint8_t>* grow_ = nullptr;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reads from a byte range; a read past its end leaves the field alone and clears ok().
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> in) : in_(in) {}

  template <class T>
    requires std::is_integral_v<T>
  void operator()(T& v) {
    if (!reserve(sizeof(T))) return;
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::make_unsigned_t<T>>(in_[pos_++]) << (8 * i);
    v = static_cast<T>(u);
  }
  template <class T, size_t N>
  void operator()(T (&a)[N]) {
    for (T& v : a) (*this)(v);
  }
  void bytes(void* p, size_t n) {
    if (n == 0 || !reserve(n)) return;
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
  }

  size_t position() const { return pos_; }
  size_t remaining() const { return in_.size() - pos_; }
  bool ok() const { return ok_; }

 private:
  bool reserve(size_t n) {
    if (!ok_ || remaining() < n) return ok_ = false;
    return true;
  }
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Counts the bytes a field list occupies, so formats can size themselves.
class ByteCounter {
 public:
  template <class T>
    requires std::is_integral_v<T>
  void operator()(const T&) { size_ += sizeof(T); }
  template <class T, size_t N>
  void operator()(const T (&a)[N]) { for (const T& v : a) (*this)(v); }
  void bytes(const void*, size_t n) { size_ += n; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0;
};

}  // namespace platform
