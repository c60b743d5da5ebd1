/*
 * Shows a centred loading animation on a placeholder background. applySkin chooses between two
 * movies that live as long as the widget, and event() starts and stops the chosen one as the
 * widget is shown and hidden.
 */
#include "kxwaitingwidget.h"

#include "kxtransitwidget.h"

#include <kappskin.h>
#include <klitestyle.h>

#include <QEvent>
#include <QLabel>
#include <QMovie>
#include <QVariant>

static void initWidgetResources()
{
    // The pictures are in this static library's resources.
    static const bool done = [] {
        // Resources in a static library are not registered by themselves; without this call the
        // movie paths may not be found.
        Q_INIT_RESOURCE(kfabrowidgets);
        return true;
    }();
    Q_UNUSED(done);
}

KxWaitingWidget::KxWaitingWidget(QWidget *parent, int kind, QSize size) : QWidget(parent), m_kind(kind)
{
    initWidgetResources();
    setWindowFlag(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    setProperty("qtspyName", QStringLiteral("FabroCommonWaitingWidget"));
    const QSize scaled = KLiteStyle::dpiScaledSize(size);
    m_movieLabel = new QLabel(this);
    m_movieLabel->setFixedSize(scaled);
    m_movieLabel->setAlignment(Qt::AlignCenter);
    m_lightMovie = new QMovie(QStringLiteral(":/gif/loading-data.gif"), QByteArray(), this);
    m_darkMovie = new QMovie(QStringLiteral(":/gif/loading-data-dark.gif"), QByteArray(), this);
    m_lightMovie->setScaledSize(scaled);
    m_darkMovie->setScaledSize(scaled);
    // Comes after both movies are made, since applySkin uses them without a null check.
    applySkin();
    if (KAppSkin *skin = KApplication::skin())
        connect(skin, &KAppSkin::skinChanged, this, &KxWaitingWidget::onSkinChanged);
}

void KxWaitingWidget::applySkin()
{
    applyPlaceholderBackground(this, m_kind);
    // Both are stopped before the choice, so the movie that leaves the label does not keep running
    // unseen.
    m_lightMovie->stop();
    m_darkMovie->stop();
    if (!m_movieLabel)
        return;
    const bool dark = KDrawHelper::getHintFromTheme(QStringLiteral("FabroBaseConfig"), QStringLiteral("is-dark-skin"), 0) == 1;
    m_movieLabel->setMovie(dark ? m_darkMovie : m_lightMovie);
}

void KxWaitingWidget::onSkinChanged()
{
    applySkin();
}

bool KxWaitingWidget::event(QEvent *event)
{
    // The label's current movie is asked for each time, so the variant last chosen by applySkin is
    // the one started.
    QMovie *movie = m_movieLabel ? m_movieLabel->movie() : nullptr;
    if (movie && event->type() == QEvent::Show)
        movie->start();
    else if (movie && event->type() == QEvent::Hide)
        movie->stop();
    return QWidget::event(event);
}

void KxWaitingWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout holds the label, so it is centred by hand: width 200 and a label of 48 give x =
    // 76.
    if (m_movieLabel)
        m_movieLabel->move(width() / 2 - m_movieLabel->width() / 2, height() / 2 - m_movieLabel->height() / 2);
}
