// A clickable label with a text and a background colour for each mouse state
// (normal, hover, pressed): each list counts only with exactly three entries.
// Thread-safety: the UI thread.
#pragma once

#include <kliteclickablelabel.h>

#include <QColor>
#include <QList>

class KFabroClickableLabel : public KLiteClickableLabel
{
    Q_OBJECT
public:
    explicit KFabroClickableLabel(QWidget *parent = nullptr);

    void setTextColors(const QList<QColor> &colors);
    void setBackgroundColors(const QList<QColor> &colors);
    // The entry of the current state with three text colours, else `defaultColor`.
    QColor textColor(const QString &key, const QColor &defaultColor) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // 0 normal, 1 hover, 2 pressed.
    int stateIndex() const;

    QList<QColor> m_textColors;
    QList<QColor> m_backgroundColors;
};
