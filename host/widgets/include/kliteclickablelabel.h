// The lite framework's label that acts as a link: a left click (press and
// release inside the label) emits clicked() and labelClicked(). It tracks
// whether the mouse is over it or down on it, and paints its text in the
// colour textColor answers (a class that colours its states overrides it),
// underlined while hovered when the underline mode is on.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QColor>
#include <QLabel>
#include <QString>

class KHOST_API KLiteClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KLiteClickableLabel(QWidget *parent = nullptr);

    void setUnderlineMode(bool underline);
    bool underlineMode() const { return m_underline; }
    bool isMouseDown() const { return m_pressed; }
    bool isMouseHovering() const { return m_hovering; }

    // The colour of the theme key `key` for the current state; `defaultColor`
    // here.
    virtual QColor textColor(const QString &key, const QColor &defaultColor);

signals:
    void clicked();
    void labelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_pressed = false;
    bool m_underline = false;
    bool m_hovering = false;
};
