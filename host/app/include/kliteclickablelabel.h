// The suite's clickable label: a label that tells a click (press and release
// inside it with the left button), tracks whether the mouse is over it or
// down on it, and paints its text in the colour its textColor answers (a
// class that colours its states overrides that), underlined while hovered
// when the underline mode is on.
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
    bool isMouseDown() const { return m_mouseDown; }
    bool isMouseHovering() const { return m_hovering; }

    // The colour of the theme key `key` for the current state; `defaultColor`
    // here.
    virtual QColor textColor(const QString &key, const QColor &defaultColor);

signals:
    void labelClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_underline = false;
    bool m_mouseDown = false;
    bool m_hovering = false;
};
