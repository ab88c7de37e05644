#pragma once
// The small dialogs' texts: each window's captions from the window texts, by component name,
// now and at every language switch.

#include <QLabel>
#include <QWidget>

#include <memory>

#include "settings/Common.h"
#include "settings/Common_WindowTexts.h"

// A caption names the window itself or one of its labels.
inline std::unique_ptr<WindowTexts> ApplyDialogTexts(QWidget& Window, TextWindow Which) {
  auto apply = [&Window, Which](bool English) {
    for (const WindowText& t : WindowTextsOf(Which)) {
      if (t.Property != TextProperty::Caption) continue;
      const QString text = QString::fromStdString(std::get<std::string>(t.In(English)));
      if (t.Component == WindowName(Which))
        Window.setWindowTitle(text);
      else if (auto* label = Window.findChild<QLabel*>(QString::fromStdString(t.Component)))
        label->setText(text);
    }
  };
  apply(TextsInEnglish());
  return std::make_unique<WindowTexts>(apply);
}
