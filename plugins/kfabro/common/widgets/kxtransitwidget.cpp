/*
 * Picks a placeholder's background colour from the theme and sets it through the widget's palette.
 * The transit widget does this when it is made and again at each skin change, with the kind it was
 * given.
 */
#include "kxtransitwidget.h"

#include <kappskin.h>

#include <QPalette>
#include <QVariant>

QColor placeholderBackgroundColor(int kind)
{
    const QColor fallback(255, 255, 255, 229);
    QString themeClass;
    if (kind == 0)
        themeClass = QStringLiteral("KGalleryModel");
    else if (kind != 2)
        themeClass = QStringLiteral("KTaskPanel");
    // Kind 2 arrives here with an empty class and kind 3 with the task pane's, so both tests are
    // needed.
    if (kind == 3 || themeClass.isEmpty())
        return fallback;
    return KDrawHelper::getColorFromTheme(themeClass, QStringLiteral("background"), fallback);
}

void applyPlaceholderBackground(QWidget *widget, int kind)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, placeholderBackgroundColor(kind));
    widget->setPalette(palette);
}

KxTransitWidget::KxTransitWidget(QWidget *parent, int kind) : QWidget(parent), m_kind(kind)
{
    setWindowFlag(Qt::FramelessWindowHint);
    // Without it the widget would not fill itself with the palette's window colour.
    setAutoFillBackground(true);
    applyPlaceholderBackground(this, m_kind);
    setProperty("qtspyName", QStringLiteral("FabroCommonTransitWidget"));
    if (KAppSkin *skin = KApplication::skin())
        connect(skin, &KAppSkin::skinChanged, this, &KxTransitWidget::onSkinChanged);
}

void KxTransitWidget::onSkinChanged()
{
    applyPlaceholderBackground(this, m_kind);
}
