// A window's labels in the face its layout was measured in: each label's
// text fits its place, overlaps no other control and stays inside its
// panel. Built once for each window (LAYOUT_FERROLO: ferrolo's, else
// keytap's).
// Without the face (fonts-ipafont-gothic, which hexpour-desktop depends on)
// another one stands in, and its wider text cuts "Quick RUN" and
// "Stay on Top".
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#ifdef LAYOUT_FERROLO
#include "ferrolo_form_qt.h"
#else
#include "keytap_form_qt.h"
#endif

namespace {

std::string Name(const QWidget* widget) {
  const QLabel* label = qobject_cast<const QLabel*>(widget);
  return label ? label->text().toStdString() : widget->metaObject()->className();
}

class LayoutFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No machine's ports: the list is not what is measured here.
    const gui::PortLister none = [] { return std::vector<gui::PortEntry>{}; };
#ifdef LAYOUT_FERROLO
    form = std::make_unique<TForm1>("", "", none);
#else
    form = std::make_unique<TForm1>("", none);
#endif
    form->show();
    labels = form->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
  }
  std::unique_ptr<TForm1> form;
  QList<QLabel*> labels;
};

TEST_F(LayoutFitTest, LabelsAreInTheFaceTheLayoutWasMeasuredIn) {
  for (const QLabel* label : labels) {
    const QString family = QFontInfo(label->font()).family();
    EXPECT_TRUE(family == "IPAGothic" || family == "IPAPGothic")
        << Name(label) << ": shown in " << family.toStdString() << " (is fonts-ipafont-gothic installed?)";
  }
}

TEST_F(LayoutFitTest, EachLabelFitsItsPlaceBesideTheOtherControls) {
  for (const QLabel* label : labels) {
    const QRect place = label->geometry();
    const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
    EXPECT_LE(needed, label->contentsRect().width()) << Name(label) << ": cut";
    EXPECT_TRUE(label->parentWidget()->rect().contains(place)) << Name(label) << ": outside its panel";
    for (const QObject* other : label->parentWidget()->children()) {
      const QWidget* sibling = qobject_cast<const QWidget*>(other);
      if (!sibling || sibling == label || !sibling->isVisibleTo(form.get())) continue;
      // Where the text is drawn, not the label's whole box.
      QRect text = place;
      text.setWidth(needed);
      if (label->alignment() & Qt::AlignHCenter) text.moveLeft(place.left() + (place.width() - needed) / 2);
      text.setHeight(QFontMetrics(label->font()).height());
      EXPECT_FALSE(text.intersects(sibling->geometry()))
          << Name(label) << " runs into " << Name(sibling);
    }
  }
}

}  // namespace
