// A free-standing popup that hosts a page widget (KFabroCommonWebWidget):
// it passes the page's loadFinished on, sizes itself after its content, can
// leave its parent, reload its page in the background (the core add-on's
// empty preload page, with the loading view shown) and raise the popup
// window it lies in.
// Thread-safety: the UI thread.
#pragma once

#include <QPointer>
#include <QWidget>

class KFabroCommonIndependWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KFabroCommonIndependWidget(QWidget *parent = nullptr);

    // The hosted widget that sizes the popup (not owned).
    void setContent(QWidget *content) { m_content = content; }
    QWidget *content() const { return m_content.data(); }
    bool inPopup() const { return m_inPopup; }
    void setInPopup(bool inPopup) { m_inPopup = inPopup; }
    bool reloadedInBackground() const { return m_reloadedInBackground; }
    // The hosted page: the cached first child, else the first descendant widget.
    QWidget *hostedPage();

signals:
    void loadFinished(bool);

public slots:
    void onUpdateWidgetSize();

protected slots:
    void onPopupQuit();
    void onBackGround();
    void ensureWindowOrder();

private:
    bool m_inPopup = false;
    bool m_reloadedInBackground = false;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_firstChild;
};
