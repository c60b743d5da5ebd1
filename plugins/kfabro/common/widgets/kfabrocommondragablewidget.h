// Page widgets of the service's own windows: one the user drags by an area
// the page names (KFabroCommonDragableWidget), the same as a dialog with a
// close button (KFabroCommonWebDiaglog, spelled so), and the framework's
// page (KFabroFrameWorkWebWidget), known to other code only by its class.
// Thread-safety: the UI thread.
#pragma once

#include "kfabrocommonwebwidget.h"

#include <QPoint>
#include <QRect>

class QToolButton;

class KFabroCommonDragableWidget : public KFabroCommonWebWidget
{
    Q_OBJECT
public:
    using KFabroCommonWebWidget::KFabroCommonWebWidget;

    QRect dragArea() const { return m_dragArea; }
    QPoint dragOrigin() const { return m_dragOrigin; }
    bool isDragging() const { return m_dragging; }

protected:
    // A press in the drag area starts a drag; moves while dragging move the
    // window by the cursor's travel; the release ends it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void onDragWidget();
    void onSetDragArea(QRect);

private:
    QRect m_dragArea;
    QPoint m_dragOrigin;
    bool m_dragging = false;
};

class KFabroCommonWebDiaglog : public KFabroCommonDragableWidget
{
    Q_OBJECT
public:
    KFabroCommonWebDiaglog(QWidget *parent, KSKeletonWaitWidgetType skeletonType, const QString &pluginName,
                           int pageMode);
    QWidget *closeButton() const { return m_closeButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onWebLoadFinished();
    void onCloseBtnClicked();
    void onHideCloseBtn();

private:
    QWidget *m_closeButton;
};

class KFabroFrameWorkWebWidget : public KFabroCommonWebWidget
{
    Q_OBJECT
public:
    using KFabroCommonWebWidget::KFabroCommonWebWidget;
};
