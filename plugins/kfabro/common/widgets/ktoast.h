// A toast whose background opacity is the Qt property "backgroudOpacity"
// (spelled so): writing it restyles the toast and its child.
// Thread-safety: the UI thread.
#pragma once

#include <QPointer>
#include <QWidget>

class KToast : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double backgroudOpacity READ backgroudOpacity WRITE setBackgroudOpacity)
public:
    explicit KToast(QWidget *parent = nullptr);

    double backgroudOpacity() const { return m_backgroudOpacity; }
    void setBackgroudOpacity(double opacity);
    // The widget restyled with the toast (its text), not owned.
    void setChild(QWidget *child) { m_child = child; }

protected:
    // The toast's own style sheet for an opacity from 0 to 1.
    virtual QString backgroundStyleSheet(double opacity) const;
    // The child's style sheet for the same opacity.
    virtual QString childStyleSheet(double opacity) const;

private:
    double m_backgroudOpacity = 1.0;
    QPointer<QWidget> m_child;
};
