#pragma once
// A paint box: a plain widget of fixed size whose painting and mouse events its owner handles
// (the main window's drive indicators and drive-letter pictures).

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <functional>

class TPaintBox : public QWidget {
 public:
  TPaintBox(QWidget* Parent, int Tag_, int Width, int Height) : QWidget(Parent), Tag(Tag_) {
    setFixedSize(Width, Height);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the handler paints every pixel
  }

  int Tag;
  std::function<void(TPaintBox& Sender, QPainter& Painter)> OnPaint;
  std::function<void(TPaintBox& Sender, QMouseEvent& Event)> OnMouseDown, OnDblClick;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (OnPaint) OnPaint(*this, painter);
  }
  void mousePressEvent(QMouseEvent* Event) override {
    if (OnMouseDown) OnMouseDown(*this, *Event);
  }
  void mouseDoubleClickEvent(QMouseEvent* Event) override {
    if (OnDblClick) OnDblClick(*this, *Event);
  }
};
