// Placeholders of the service's windows while their page loads.
//
// KxTransitWidget: a frameless widget filled with the background colour of
// its kind: 0 the gallery's ("KGalleryModel"/"background"), 1 and other kinds
// the task pane's ("KTaskPanel"/"background"), 2 and 3 always the default,
// white with alpha 229. The colour is read again at each skin change.
// Thread-safety: the UI thread.
#pragma once

#include <QColor>
#include <QWidget>

// The background colour of a placeholder of `kind` (see above).
QColor placeholderBackgroundColor(int kind);
// Sets it as the widget's window colour.
void applyPlaceholderBackground(QWidget *widget, int kind);

class KxTransitWidget : public QWidget
{
    Q_OBJECT
public:
    KxTransitWidget(QWidget *parent, int kind);
    int kind() const { return m_kind; }

private slots:
    void onSkinChanged();

private:
    int m_kind;
};
