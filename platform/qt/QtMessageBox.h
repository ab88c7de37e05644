#pragma once
// Message boxes with an OK button, as the program shows its messages and information boxes.
// The program shows Qt's boxes; tests install a recorder in their place.

#include <string>

class QWidget;

namespace platform {

enum class MessageIcon { None, Information, Warning };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns when the box has been closed.
  virtual void Show(const std::string& Text, const std::string& Caption, MessageIcon Icon) = 0;
};

class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* Parent = nullptr) : parent_(Parent) {}
  void Show(const std::string& Text, const std::string& Caption, MessageIcon Icon) override;

 private:
  QWidget* parent_;
};

}  // namespace platform
