/*
 * Checks that a question asked through AskYesNo appears in a real QMessageBox and that the button
 * clicked there comes back as the answer. Each test registers a QtQuestionBox, then arms
 * AnswerWith before asking, because AskYesNo returns only once the box is answered. The timer
 * fires while the box is open, copies what it displays into shown and clicks; the test compares
 * that copy afterwards.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "settings/Common.h"
#include "ui/QuestionBox.h"

namespace {

struct Shown {
  QString text, title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool hasYes = false, hasNo = false;
};

class QuestionBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must precede the QApplication, which chooses its platform plugin when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps using argc and argv after construction, so they are static like the
    // application itself.
    static int argc = 1;
    static char name[] = "test_ui_qt";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  void TearDown() override { SetYesNoBox(nullptr); }

  // Answers the next box that opens by clicking Button, recording what it showed.
  void AnswerWith(QMessageBox::StandardButton Button) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [this, timer, Button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // No box is open yet, so the timer keeps polling every 10 ms.
      if (box == nullptr) return;
      shown = {box->text(), box->windowTitle(), box->icon(), box->button(QMessageBox::Yes) != nullptr,
               box->button(QMessageBox::No) != nullptr};
      // Stopped before the click so that it cannot answer a later box; deleteLater because this
      // code runs inside the timer's own signal.
      timer->stop();
      timer->deleteLater();
      box->button(Button)->click();
    });
    timer->start(10);
  }
  Shown shown;
};

TEST_F(QuestionBoxTest, AnswersAsClickedWithTheQuestionCaption) {
  SetEnglishTexts();
  QtQuestionBox box;
  SetYesNoBox(&box);
  struct Case {
    QMessageBox::StandardButton click;
    bool answer;
  };
  for (const Case c : {Case{QMessageBox::Yes, true}, Case{QMessageBox::No, false}}) {
    AnswerWith(c.click);
    EXPECT_EQ(AskYesNo("Save the changed disk image?"), c.answer);
    EXPECT_EQ(shown.text, "Save the changed disk image?");
    EXPECT_EQ(shown.title, QString::fromStdString(txtQuestion));
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    EXPECT_TRUE(shown.hasYes && shown.hasNo);
  }
}

TEST_F(QuestionBoxTest, RussianTextsReachTheBoxIntact) {
  SetRussianTexts();
  QtQuestionBox box;
  SetYesNoBox(&box);
  AnswerWith(QMessageBox::Yes);
  EXPECT_TRUE(AskYesNo("Сохранить?", "Вопрос"));
  EXPECT_EQ(shown.text, QString::fromUtf8("Сохранить?"));
  EXPECT_EQ(shown.title, QString::fromUtf8("Вопрос"));
  SetEnglishTexts();
}

}  // namespace
