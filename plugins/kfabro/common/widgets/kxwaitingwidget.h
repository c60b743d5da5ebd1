// The waiting view of a page: a placeholder of the transit widget's colour
// (kxtransitwidget.h) with a centred loading animation, in a light and a dark
// variant (":/gif/loading-data.gif", ":/gif/loading-data-dark.gif"; the dark
// one while the theme hint "FabroBaseConfig"/"is-dark-skin" is 1). The
// animation runs only while the widget is shown; a skin change stops it and
// picks the variant again, which starts at the next show.
// Thread-safety: the UI thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QWidget>


class QMovie;

class KxWaitingWidget : public QWidget
{
    Q_OBJECT
public:
    // `size`: the animation's logical size (scaled by KLiteStyle).
    KxWaitingWidget(QWidget *parent, int kind, QSize size);

    QMovie *lightMovie() const { return m_lightMovie; }
    QMovie *darkMovie() const { return m_darkMovie; }
    QLabel *movieLabel() const { return m_movieLabel.data(); }
    int kind() const { return m_kind; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void onSkinChanged();

private:
    void applySkin();

    QMovie *m_lightMovie = nullptr;
    QMovie *m_darkMovie = nullptr;
    // Guarded: events reach the widget while its children are made and go.
    QPointer<QLabel> m_movieLabel;
    int m_kind;
};
