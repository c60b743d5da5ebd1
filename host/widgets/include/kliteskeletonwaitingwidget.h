// The lite framework's skeleton waiting widgets: grey outlines of the page to
// come (rows of a list, or the cards of a grid) with a light band sweeping
// across while the widget is shown.
//
// The bars' colour is the theme's "KLiteSkeleton"/"baseColor" (default
// #ebebeb), read at construction and again by resetBaseColor (after a skin
// change). The sweep's timer is a child of the widget and runs only while it
// is visible.
// Thread-safety: the UI thread.
#pragma once

#include <khost/khostglobal.h>

#include <QColor>
#include <QWidget>

class QTimer;

// The shape of the outline.
enum KSKeletonWaitWidgetType
{
    KSKeletonWaitList = 0, // rows of a list: a square and two lines each
    KSKeletonWaitGrid = 1  // cards of a grid
};

class KHOST_API KLiteSkeletonWaitingWidgetBase : public QWidget
{
    Q_OBJECT
public:
    // `animated` false: the bars stand still.
    explicit KLiteSkeletonWaitingWidgetBase(QWidget *parent = nullptr, bool animated = true);

    // Reads the bars' colour from the current skin again and repaints.
    void resetBaseColor();
    QColor baseColor() const { return m_baseColor; }
    // Where the light band is, 0 to 100 (percent of the width).
    int sweepPosition() const { return m_sweep; }
    bool isSweeping() const;
    bool isAnimated() const { return m_animated; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The bars, in widget coordinates.
    virtual QList<QRect> bars() const = 0;

private:
    QTimer *m_sweepTimer;
    QColor m_baseColor;
    int m_sweep = 0;
    bool m_animated;
};

class KHOST_API KLiteSkeletonWaitingWidget : public KLiteSkeletonWaitingWidgetBase
{
    Q_OBJECT
public:
    KLiteSkeletonWaitingWidget(QWidget *parent, KSKeletonWaitWidgetType type, bool animated);
    KSKeletonWaitWidgetType type() const { return m_type; }

protected:
    QList<QRect> bars() const override;

private:
    KSKeletonWaitWidgetType m_type;
};
