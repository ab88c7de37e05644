/*
 * Paints the run-control and drive-indicator pictures with QPainter on transparent pixmaps, anew
 * at each call and with no state kept between calls. A button icon goes from its enum value to a
 * table row, which gives the glyph, the source of the word and the language; the row is then drawn
 * once per icon state. Because the word is part of the picture, a change of language needs a new
 * icon.
 */
#include "ui/FormMain_Images.h"

#include <QPainter>
#include <QPainterPath>

#include <string>
#include <string_view>

namespace {

// The order matters: DrawState uses the value as its index into the ink colours.
enum class Glyph { Start, Reset, Pause, Stop };

// One of MessageName and MenuItem is null in each row; WordOf tests MessageName first and
// otherwise looks up MenuItem.
struct PictureRow {
  Glyph Shape;
  // Where the picture's word comes from: a message text or a menu item's caption.
  const char* MessageName;
  const char* MenuItem;
  bool English;
};

// In the order of StartStopPicture.
constexpr PictureRow kPictures[] = {
    {Glyph::Start, "txtStart", nullptr, false}, {Glyph::Start, "txtStart", nullptr, true},
    {Glyph::Reset, "txtReset", nullptr, false}, {Glyph::Reset, "txtReset", nullptr, true},
    {Glyph::Pause, nullptr, "mnuPause", false}, {Glyph::Pause, nullptr, "mnuPause", true},
    {Glyph::Stop, nullptr, "mnuStop", false},   {Glyph::Stop, nullptr, "mnuStop", true},
};

// A name found in neither text table gives an empty string, so the button then shows its glyph
// alone.
QString WordOf(const PictureRow& Row) {
  if (Row.MessageName != nullptr) {
    for (const MessageText& t : MessageTexts())
      if (std::string_view(t.Name) == Row.MessageName) return QString::fromUtf8(Row.English ? t.English : t.Russian);
    return {};
  }
  const WindowText* t = FindWindowText(TextWindow::MainForm, Row.MenuItem, TextProperty::Caption);
  return t ? QString::fromStdString(std::get<std::string>(t->In(Row.English))) : QString();
}

void DrawGlyph(QPainter& P, Glyph Shape, QColor Ink) {
  P.setPen(Qt::NoPen);
  P.setBrush(Ink);
  switch (Shape) {
    case Glyph::Start: P.drawPolygon(QPolygon({{6, 4}, {6, 18}, {17, 11}})); break;
    case Glyph::Reset: {
      QPainterPath arc;
      // Angles run counter-clockwise from three o'clock: the arc starts at 60 degrees and sweeps
      // 280 to 340, leaving the gap on the right. Without this move, arcTo would first draw a line
      // from the path's origin.
      arc.arcMoveTo(QRectF(4, 4, 13, 14), 60);
      arc.arcTo(QRectF(4, 4, 13, 14), 60, 280);
      // With the brush left on, the open arc would be filled as a solid shape.
      P.setBrush(Qt::NoBrush);
      P.setPen(QPen(Ink, 2.2));
      P.drawPath(arc);
      P.setPen(Qt::NoPen);
      P.setBrush(Ink);
      P.drawPolygon(QPolygon({{12, 2}, {17, 6}, {11, 9}}));
      break;
    }
    case Glyph::Pause:
      P.drawRect(6, 5, 4, 12);
      P.drawRect(13, 5, 4, 12);
      break;
    case Glyph::Stop: P.drawRect(6, 5, 12, 12); break;
  }
}

QPixmap DrawState(const PictureRow& Row, bool Enabled) {
  QPixmap pixmap(kStartStopWidth, kStartStopHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  static constexpr QColor kInk[] = {QColor(0, 110, 0), QColor(0, 70, 160), QColor(150, 110, 0), QColor(170, 0, 0)};
  const QColor ink = Enabled ? kInk[static_cast<int>(Row.Shape)] : QColor(150, 150, 150);
  DrawGlyph(p, Row.Shape, ink);
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Enabled ? QColor(Qt::black) : QColor(150, 150, 150));
  // Glyphs stay left of x = 22, which leaves the word 75 - 22 = 53 pixels; anything longer is
  // clipped.
  p.drawText(QRect(22, 0, kStartStopWidth - 22, kStartStopHeight), Qt::AlignVCenter | Qt::AlignLeft, WordOf(Row));
  return pixmap;
}

}  // namespace

QIcon StartStopIcon(StartStopPicture Picture) {
  const PictureRow& row = kPictures[static_cast<int>(Picture)];
  QIcon icon;
  icon.addPixmap(DrawState(row, true), QIcon::Normal);
  // Given explicitly, so Qt does not derive its own greyed version from the normal picture.
  icon.addPixmap(DrawState(row, false), QIcon::Disabled);
  return icon;
}

QPixmap FloppyPicture(int Index) {
  // DriveAPaint builds the index the same way: an empty drive with its latch closed gives 3 - 1 =
  // 2, read here as not loaded and closed.
  const bool loaded = Index < 2, closed = Index % 2 == 0;
  QPixmap pixmap(kFloppyWidth, kFloppyHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  // The drive's front, its slot, and the disk showing in it when one is loaded.
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(200, 200, 190));
  // The pen's outline adds one pixel to each dimension, hence the - 1.
  p.drawRect(0, 0, kFloppyWidth - 1, kFloppyHeight - 1);
  p.setBrush(loaded ? QColor(40, 40, 120) : QColor(20, 20, 20));
  p.drawRect(4, 6, 28, 3);
  // The latch: across the slot when closed, upright when open.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(90, 90, 90));
  if (closed)
    p.drawRect(12, 5, 12, 5);
  else
    p.drawRect(16, 1, 4, 13);
  // The lamp: green with a disk in the drive.
  p.setBrush(loaded ? QColor(0, 200, 0) : QColor(70, 90, 70));
  p.drawRect(37, 6, 5, 3);
  return pixmap;
}

QPixmap DriveLettersPicture(const char* Letters) {
  // Shares the indicators' height, so letters centred here line up with the drives beside them.
  QPixmap pixmap(kDriveLettersWidth, kFloppyHeight);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  QFont font = p.font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromLatin1(Letters));
  return pixmap;
}
