#include <qt/layoutcheck.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextOption>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <QtMath>

#include <algorithm>
#include <map>
#include <cmath>
#include <memory>
#include <vector>

namespace LayoutCheck {

namespace {

//! A text that is one pixel too wide is still read whole: anti-aliased
//! glyph edges may spill into the frame.
constexpr int SLACK = 1;
//! The least contrast of a check box or radio indicator against its
//! background that a user can make out.
constexpr double MIN_INDICATOR_CONTRAST = 3.0;
//! Placeholder and typed text closer in contrast than this read alike.
constexpr double MIN_PLACEHOLDER_DIFFERENCE = 1.5;
//! The rows of a view looked at: the ones on screen, at most this many.
constexpr int MAX_ROWS = 200;
//! A column whose cells elide (a label, an address) shows at least this
//! many characters of a cell it cuts: fewer, and the user reads a word or
//! two and "…" ("Quarterly p…"), not what the label says.
constexpr int MIN_ELIDED_CHARS = 20;
//! The room a line edit keeps at each side of its text.
constexpr int LINE_EDIT_MARGIN = 2;

//! The width a layout cannot shrink the widget below.
int LeastWidth(const QWidget* w)
{
    if (w->minimumWidth() > 0) return w->minimumWidth();
    const bool shrinks = (int(w->sizePolicy().horizontalPolicy()) & int(QSizePolicy::ShrinkFlag)) != 0;
    return std::min(shrinks ? w->minimumSizeHint().width() : w->sizeHint().width(), w->maximumWidth());
}

//! From the window down, the widest child at each level with the width it
//! needs: the way to the widget that keeps the window wide. A stack of
//! pages is as wide as its widest page, shown or not.
QString WidestParts(const QWidget* window)
{
    QStringList parts;
    const QWidget* w = window;
    for (int depth = 0; w && depth < 16; ++depth) {
        std::vector<const QWidget*> children;
        if (auto* stack = qobject_cast<const QStackedWidget*>(w)) {
            for (int i = 0; i < stack->count(); ++i) children.push_back(stack->widget(i));
        } else {
            for (const QObject* o : w->children()) {
                auto* child = qobject_cast<const QWidget*>(o);
                if (child && !child->isWindow() && !child->isHidden()) children.push_back(child);
            }
        }
        const QWidget* widest = nullptr;
        for (const QWidget* child : children) {
            if (!widest || LeastWidth(child) > LeastWidth(widest)) widest = child;
        }
        if (widest) parts << QStringLiteral("%1 %2").arg(WidgetName(widest)).arg(LeastWidth(widest));
        w = widest;
    }
    return parts.join(QStringLiteral(" > "));
}

QString Shown(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    plain.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (plain.size() > 40) plain = plain.left(39) + QChar(0x2026);
    return plain;
}

double Luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

//! The part of the widget's rectangle (in its own coordinates) that its
//! ancestors up to the window leave on screen. A scroll area's viewport
//! ends the walk: what it clips the user scrolls to.
QRect VisibleRect(const QWidget* w)
{
    QRect r = w->rect();
    const QWidget* child = w;
    QPoint offset(0, 0); // child's origin in the coordinates of w
    while (!child->isWindow() && child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        offset -= child->pos();
        if (auto* area = qobject_cast<const QScrollArea*>(parent->parentWidget())) {
            if (area->viewport() == parent) break;
        }
        r &= parent->rect().translated(offset);
        child = parent;
    }
    return r;
}

//! The text's size in the widget's font: the widest line and the lines'
//! height, rich text laid out as the label does.
QSize TextSize(const QString& text, const QFont& font, bool rich, int wrap_width)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    if (rich) {
        doc.setHtml(text);
    } else {
        doc.setPlainText(text);
    }
    if (wrap_width > 0) {
        // Broken at word boundaries only, as a label breaks its lines (a
        // document would break a long word anywhere).
        QTextOption option = doc.defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        doc.setDefaultTextOption(option);
        doc.setTextWidth(wrap_width);
        // A word wider than the width overflows its line: the lines' ideal
        // width then exceeds the width the document was given.
        return QSize(qCeil(std::max(doc.size().width(), doc.idealWidth())), qCeil(doc.size().height()));
    }
    return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
}

QSize PlainSize(const QString& text, const QFontMetrics& fm)
{
    // Laid out as a label or button draws it: lines at the font's line
    // spacing, a mnemonic's marker not drawn ("&&" draws one ampersand).
    return fm.boundingRect(QRect(0, 0, 0, 0), Qt::TextShowMnemonic, text).size();
}

class Checker
{
public:
    explicit Checker(QWidget* window) : m_window(window) {}

    QStringList Run()
    {
        CheckWindowSize();
        const QList<QWidget*> all = m_window->findChildren<QWidget*>();
        for (QWidget* w : all) {
            if (w->isWindow() || !w->isVisible()) continue;
            if (VisibleRect(w).isEmpty()) continue;
            CheckWidget(w);
            if (auto* area = qobject_cast<QScrollArea*>(w)) CheckSidewaysCut(area);
        }
        CheckChildrenOverlap(m_window);
        for (QWidget* w : all) {
            if (w->isWindow() || !w->isVisible()) continue;
            CheckChildrenOverlap(w);
        }
        m_faults.removeDuplicates();
        return m_faults;
    }

private:
    QWidget* m_window;
    QStringList m_faults;

    void Fault(const QWidget* w, const QString& what) { m_faults << WidgetName(w) + QStringLiteral(": ") + what; }

    void CheckWindowSize()
    {
        QScreen* screen = m_window->screen();
        if (!screen) return;
        const QRect area = screen->availableGeometry();
        const QSize avail = area.size();
        const QRect frame = m_window->frameGeometry();
        const QSize size = frame.size();
        if (size.width() > avail.width() || size.height() > avail.height()) {
            Fault(m_window, QStringLiteral("the window is %1x%2, larger than the %3x%4 screen")
                                .arg(size.width()).arg(size.height()).arg(avail.width()).arg(avail.height()));
        } else if (!area.contains(frame)) {
            // Of a size that fits, but placed so that a part of it (often
            // the buttons at the bottom) lies beyond the screen's edge.
            Fault(m_window, QStringLiteral("the window lies off the screen: %1x%2 at %3,%4 (to %5,%6), the screen's area %7x%8 at %9,%10")
                                .arg(size.width()).arg(size.height()).arg(frame.left()).arg(frame.top())
                                .arg(frame.right() + 1).arg(frame.bottom() + 1).arg(avail.width()).arg(avail.height())
                                .arg(area.left()).arg(area.top()));
        }
        QSize least = m_window->minimumSize();
        if (m_window->layout()) least = least.expandedTo(m_window->layout()->totalMinimumSize());
        if (least.width() > avail.width() || least.height() > avail.height()) {
            Fault(m_window, QStringLiteral("the window cannot be made smaller than %1x%2, larger than the %3x%4 screen (the widest parts: %5)")
                                .arg(least.width()).arg(least.height()).arg(avail.width()).arg(avail.height())
                                .arg(WidestParts(m_window)));
        }
    }

    //! A page in a scroll area that cannot scroll sideways but is wider
    //! than the area: its right-hand part is out of reach.
    //! A page that scrolls sideways is read line by line only while its
    //! paragraphs wrap within the view: a wrapped label wider than the view
    //! has the user scroll to and fro for every line.
    void CheckSidewaysCut(const QScrollArea* area)
    {
        const QWidget* content = area->widget();
        const int view = area->viewport()->width();
        if (!content || content->width() <= view + SLACK) return;
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            Fault(area, QStringLiteral("its page is %1 px wide, its view %2 px and it does not scroll sideways (the widest parts: %3)")
                            .arg(content->width()).arg(view).arg(WidestParts(content)));
            return;
        }
        for (const QLabel* label : content->findChildren<QLabel*>()) {
            if (!label->isVisible() || !label->wordWrap() || label->text().trimmed().isEmpty()) continue;
            if (label->width() > view + SLACK) {
                Fault(area, QStringLiteral("its page is %1 px wide, its view %2 px: the wrapped text of %3 is read by scrolling sideways (the widest parts: %4)")
                                .arg(content->width()).arg(view).arg(WidgetName(label)).arg(WidestParts(content)));
                return;
            }
        }
    }

    void CheckFits(const QWidget* w, const QString& text, const QSize& needed, const QRect& space)
    {
        const QRect shown = space & VisibleRect(w);
        if (needed.width() > shown.width() + SLACK || needed.height() > shown.height() + SLACK) {
            Fault(w, QStringLiteral("\"%1\" needs %2x%3 px, has %4x%5")
                         .arg(Shown(text)).arg(needed.width()).arg(needed.height()).arg(std::max(0, shown.width())).arg(std::max(0, shown.height())));
        }
    }

    //! An input field the view of its scroll area cuts at the side: what
    //! the user types there is out of sight. (One scrolled out above or
    //! below is reached by scrolling as a page is read.)
    void CheckFieldInView(const QWidget* field)
    {
        if (qobject_cast<const QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<const QComboBox*>(field->parentWidget())) return;
        int left = 0, right = field->width(), top = 0, bottom = field->height();
        QPoint offset(0, 0);
        for (const QWidget* child = field; !child->isWindow() && child->parentWidget(); child = child->parentWidget()) {
            offset -= child->pos();
            const QRect p = child->parentWidget()->rect().translated(offset);
            left = std::max(left, p.left());
            right = std::min(right, p.right() + 1);
            top = std::max(top, p.top());
            bottom = std::min(bottom, p.bottom() + 1);
        }
        if (bottom <= top) return;
        const int shown = std::max(0, right - left);
        if (shown + SLACK < field->width()) {
            Fault(field, QStringLiteral("the field is cut at the side of its view: %1 of its %2 px on screen").arg(shown).arg(field->width()));
        }
    }

    void CheckWidget(QWidget* w)
    {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) CheckFieldInView(w);
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) CheckSpinArrows(spin);
        if (auto* label = qobject_cast<QLabel*>(w)) return CheckLabel(label);
        if (auto* box = qobject_cast<QCheckBox*>(w)) return CheckIndicatorButton(box, QStyle::SE_CheckBoxContents, QStyle::PE_IndicatorCheckBox);
        if (auto* radio = qobject_cast<QRadioButton*>(w)) return CheckIndicatorButton(radio, QStyle::SE_RadioButtonContents, QStyle::PE_IndicatorRadioButton);
        if (auto* button = qobject_cast<QPushButton*>(w)) return CheckPushButton(button);
        if (auto* tool = qobject_cast<QToolButton*>(w)) return CheckToolButton(tool);
        if (auto* group = qobject_cast<QGroupBox*>(w)) return CheckGroupBox(group);
        if (auto* bar = qobject_cast<QTabBar*>(w)) return CheckTabBar(bar);
        if (auto* header = qobject_cast<QHeaderView*>(w)) return CheckHeader(header);
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) return CheckView(view);
        if (auto* combo = qobject_cast<QComboBox*>(w)) return CheckComboBox(combo);
        if (auto* bar = qobject_cast<QProgressBar*>(w)) {
            if (bar->isTextVisible() && !bar->text().isEmpty()) CheckFits(bar, bar->text(), PlainSize(bar->text(), bar->fontMetrics()), bar->rect());
            return;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            CheckPlaceholderFits(edit);
            CheckTextFits(edit);
            return CheckPlaceholder(edit, edit->placeholderText());
        }
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return CheckPlaceholder(plain, plain->placeholderText());
        if (auto* rich = qobject_cast<QTextEdit*>(w)) return CheckPlaceholder(rich, rich->placeholderText());
    }

    void CheckLabel(QLabel* label)
    {
        const QString text = label->text();
        if (text.trimmed().isEmpty()) return;
        const bool rich = label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        QRect space = label->contentsRect();
        const int margin = label->margin();
        space.adjust(margin, margin, -margin, -margin);
        QSize needed;
        if (label->wordWrap()) {
            // The label's own layout gives the height its lines take; a word
            // longer than the width (an address) overflows sideways.
            needed = TextSize(text, label->font(), rich, space.width());
            needed.setHeight(label->heightForWidth(label->width()) - (label->height() - space.height()));
        } else if (rich) {
            needed = TextSize(text, label->font(), true, 0);
        } else {
            needed = PlainSize(text, label->fontMetrics());
        }
        CheckFits(label, text, needed, space);
    }

    void CheckPushButton(QPushButton* button)
    {
        const QString text = button->text();
        if (text.isEmpty()) return;
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = text;
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        if (button->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (button->menu()) opt.features |= QStyleOptionButton::HasMenu;
        const QRect space = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        QSize needed = PlainSize(text, button->fontMetrics());
        if (!opt.icon.isNull()) needed.rwidth() += opt.iconSize.width() + 4;
        if (button->menu()) needed.rwidth() += button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, button);
        CheckFits(button, text, needed, space);
        if (!opt.icon.isNull() && button->isEnabled()) {
            // The icon sits left of the text, the two centred together.
            const QSize icon = opt.iconSize;
            const int left = space.center().x() + 1 - needed.width() / 2;
            const QRect area(left, space.center().y() + 1 - icon.height() / 2, icon.width(), icon.height());
            const double contrast = DrawnContrast(button, area);
            if (contrast < MIN_INDICATOR_CONTRAST) {
                Fault(button, QStringLiteral("its icon has %1:1 contrast against the button").arg(contrast, 0, 'f', 2));
            }
        }
    }

    //! The strongest contrast a pixel of the area has, as the widget draws
    //! itself now, against the area's most frequent colour (what it is
    //! drawn over). 21 for an empty area.
    static double DrawnContrast(QWidget* w, const QRect& area)
    {
        const QRect inside = area & w->rect();
        if (inside.isEmpty()) return 21.0;
        const QImage image = w->grab(inside).toImage();
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        }
        const QColor background(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first);
        double best = 1.0;
        for (const auto& [pixel, count] : counts) best = std::max(best, ContrastRatio(QColor(pixel), background));
        return best;
    }

    //! A spin box's step buttons, where a user can press one: the arrow it
    //! draws must stand out from the button.
    void CheckSpinArrows(QAbstractSpinBox* box)
    {
        if (!box->isEnabled() || box->isReadOnly() || box->buttonSymbols() == QAbstractSpinBox::NoButtons) return;
        QStyleOptionSpinBox opt;
        opt.initFrom(box);
        opt.buttonSymbols = box->buttonSymbols();
        opt.subControls = QStyle::SC_All;
        opt.frame = box->hasFrame();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        double best = 1.0;
        for (QStyle::SubControl part : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            best = std::max(best, DrawnContrast(box, box->style()->subControlRect(QStyle::CC_SpinBox, &opt, part, box)));
        }
        if (best < MIN_INDICATOR_CONTRAST) {
            Fault(box, QStringLiteral("its step arrows have %1:1 contrast against their buttons").arg(best, 0, 'f', 2));
        }
    }

    void CheckToolButton(QToolButton* button)
    {
        if (button->text().isEmpty() || button->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
        if (!button->icon().isNull() && button->toolButtonStyle() == Qt::ToolButtonFollowStyle) return;
        const QSize hint = button->sizeHint();
        const QRect shown = VisibleRect(button);
        if (hint.width() > shown.width() + SLACK || hint.height() > shown.height() + SLACK) {
            Fault(button, QStringLiteral("\"%1\" needs %2x%3 px, has %4x%5")
                              .arg(Shown(button->text())).arg(hint.width()).arg(hint.height()).arg(shown.width()).arg(shown.height()));
        }
    }

    void CheckIndicatorButton(QAbstractButton* button, QStyle::SubElement contents, QStyle::PrimitiveElement indicator)
    {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        opt.state |= QStyle::State_Off;
        opt.state &= ~(QStyle::State_On | QStyle::State_MouseOver | QStyle::State_HasFocus);
        if (!button->text().isEmpty()) {
            const QRect space = button->style()->subElementRect(contents, &opt, button);
            CheckFits(button, button->text(), PlainSize(button->text(), button->fontMetrics()), space);
        }
        if (!button->isEnabled()) return;
        const bool radio = indicator == QStyle::PE_IndicatorRadioButton;
        const QRect area = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &opt, button);
        const QColor background = BackgroundOf(button);
        const double contrast = IndicatorContrast(button->style(), indicator, opt, area.size(), background, button);
        if (contrast < MIN_INDICATOR_CONTRAST) {
            Fault(button, QStringLiteral("the %1 indicator has %2:1 contrast against its background")
                              .arg(radio ? QStringLiteral("radio") : QStringLiteral("check box")).arg(contrast, 0, 'f', 2));
        }
    }

    //! The colour the widget is drawn over: its own filled background, or
    //! the nearest ancestor's that paints one.
    static QColor BackgroundOf(const QWidget* w)
    {
        for (const QWidget* p = w; p; p = p->parentWidget()) {
            if (p->autoFillBackground() || p->testAttribute(Qt::WA_StyledBackground) || p->isWindow()) {
                if (auto* group = qobject_cast<const QGroupBox*>(p)) {
                    // A group box paints its card in the window colour role
                    // of its own palette (set by the style sheet).
                    return group->palette().color(QPalette::Window);
                }
                return p->palette().color(p->backgroundRole());
            }
        }
        return w->palette().color(QPalette::Window);
    }

    //! The strongest contrast any drawn pixel of an unchecked indicator has
    //! against the background it is drawn over.
    static double IndicatorContrast(QStyle* style, QStyle::PrimitiveElement element, const QStyleOption& opt, QSize size,
                                    const QColor& background, const QWidget* w)
    {
        if (size.isEmpty()) return 21.0;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        {
            QPainter painter(&image);
            // The option's own type is copied (QStyleOption has no virtual
            // destructor, so the copies live here, not behind a base pointer).
            QStyleOptionViewItem view_copy;
            QStyleOptionButton button_copy;
            QStyleOption plain_copy;
            QStyleOption* copy = &plain_copy;
            if (auto* view_opt = qstyleoption_cast<const QStyleOptionViewItem*>(&opt)) {
                view_copy = *view_opt;
                copy = &view_copy;
            } else if (auto* button_opt = qstyleoption_cast<const QStyleOptionButton*>(&opt)) {
                button_copy = *button_opt;
                copy = &button_copy;
            } else {
                plain_copy = opt;
            }
            copy->rect = QRect(QPoint(0, 0), size);
            style->drawPrimitive(element, copy, &painter, w);
        }
        double best = 1.0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                best = std::max(best, ContrastRatio(QColor(image.pixel(x, y)), background));
            }
        }
        return best;
    }

    void CheckComboBox(QComboBox* combo)
    {
        if (combo->isEditable()) return; // its line edit is checked as one
        const QString text = combo->currentText();
        if (text.isEmpty()) return;
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.currentText = text;
        opt.currentIcon = combo->itemIcon(combo->currentIndex());
        opt.iconSize = combo->iconSize();
        opt.subControls = QStyle::SC_All;
        opt.frame = combo->hasFrame();
        const QRect space = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        QSize needed = PlainSize(text, combo->fontMetrics());
        if (!opt.currentIcon.isNull()) needed.rwidth() += opt.iconSize.width() + 4;
        CheckFits(combo, text, needed, space);
    }

    void CheckGroupBox(QGroupBox* group)
    {
        const QString title = group->title();
        if (title.isEmpty()) return;
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = title;
        opt.lineWidth = 1;
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        opt.textAlignment = group->alignment();
        // The title is drawn from its label rectangle on, unclipped within
        // the box: it is cut only where the box ends.
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        const QRect space(label.left(), label.top(), group->width() - label.left(), std::max(label.height(), QFontMetrics(group->font()).height()));
        QFont font = group->font();
        CheckFits(group, title, PlainSize(title, QFontMetrics(font)), space);
    }

    void CheckTabBar(QTabBar* bar)
    {
        const QRect shown = VisibleRect(bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i)) continue;
            const QString text = bar->tabText(i);
            if (text.isEmpty()) continue;
            const QRect tab = bar->tabRect(i) & shown;
            if (tab.isEmpty()) continue; // behind the scroll buttons: the user scrolls to it
            QSize needed = PlainSize(text, bar->fontMetrics());
            if (!bar->tabIcon(i).isNull()) needed.rwidth() += bar->iconSize().width() + 4;
            const int space = tab.width() - bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar) / 2;
            if (needed.width() > space + SLACK || needed.height() > tab.height() + SLACK) {
                Fault(bar, QStringLiteral("tab \"%1\" needs %2 px, has %3").arg(Shown(text)).arg(needed.width()).arg(space));
            }
        }
    }

    void CheckHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model || header->orientation() != Qt::Horizontal) return;
        for (int i = 0; i < header->count(); ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0) continue;
            const QString text = model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            if (text.isEmpty()) continue;
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.section = i;
            opt.text = text;
            opt.orientation = Qt::Horizontal;
            opt.fontMetrics = header->fontMetrics();
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i) {
                opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;
            }
            const QSize needed = header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
            if (needed.width() > header->sectionSize(i) + SLACK) {
                Fault(header, QStringLiteral("column title \"%1\" needs %2 px, has %3").arg(Shown(text)).arg(needed.width()).arg(header->sectionSize(i)));
            }
        }
    }

    //! True for the columns whose cells must show whole: status, date,
    //! type, amount and confirmations.
    static bool WholeCellColumn(const QAbstractItemModel* model, int column)
    {
        static const QRegularExpression kinds(QStringLiteral("status|date|type|amount|confirm"), QRegularExpression::CaseInsensitiveOption);
        for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)}) {
            if (kinds.match(model->headerData(column, Qt::Horizontal, role).toString()).hasMatch()) return true;
        }
        return false;
    }

    void CheckView(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model) return;
        QHeaderView* header = nullptr;
        auto* tree = qobject_cast<QTreeView*>(view);
        if (tree) header = tree->header();
        if (auto* table = qobject_cast<QTableView*>(view)) header = table->horizontalHeader();
        // The rows on screen, top to bottom.
        std::vector<QModelIndex> rows;
        const int height = view->viewport()->height();
        for (int y = 0; y < height && static_cast<int>(rows.size()) < MAX_ROWS;) {
            QModelIndex first;
            if (header) {
                for (int v = 0; v < header->count() && !first.isValid(); ++v) {
                    const int logical = header->logicalIndex(v);
                    if (header->isSectionHidden(logical)) continue;
                    first = view->indexAt(QPoint(header->sectionViewportPosition(logical) + 1, y));
                }
            } else {
                first = view->indexAt(QPoint(1, y));
            }
            if (!first.isValid()) break;
            rows.push_back(first);
            const QRect r = view->visualRect(first);
            y = std::max(y + 1, r.bottom() + 1);
        }
        bool indicator_checked = false;
        for (const QModelIndex& any : rows) {
            for (int column = 0; column < model->columnCount(any.parent()); ++column) {
                const QModelIndex index = any.sibling(any.row(), column);
                if (!indicator_checked && (model->flags(index) & Qt::ItemIsUserCheckable) && index.data(Qt::CheckStateRole).isValid()) {
                    indicator_checked = true;
                    CheckItemIndicator(view, index);
                }
            }
        }
        if (!header) return;
        // A column reaches the user as far as the view shows it; in a view
        // that scrolls sideways, the whole column: the user scrolls to the
        // part beyond the view's edge.
        const int view_width = view->viewport()->width();
        const bool scrolls = view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        const auto column_room = [&](int column) {
            if (scrolls) return header->sectionSize(column);
            const int position = header->sectionViewportPosition(column);
            return std::clamp(std::min(position + header->sectionSize(column), view_width) - std::max(position, 0), 0,
                              header->sectionSize(column));
        };
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column) || !WholeCellColumn(model, column)) continue;
            const int width = column_room(column);
            for (const QModelIndex& any : rows) {
                const QModelIndex index = any.sibling(any.row(), column);
                if (!index.isValid()) continue;
                int needed = view->sizeHintForIndex(index).width();
                if (tree && column == tree->treePosition()) {
                    int depth = tree->rootIsDecorated() ? 1 : 0;
                    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) ++depth;
                    needed += depth * tree->indentation();
                }
                if (needed > width + SLACK) {
                    Fault(view, QStringLiteral("column \"%1\" cell \"%2\" needs %3 px, has %4")
                                    .arg(Shown(model->headerData(column, Qt::Horizontal).toString()))
                                    .arg(Shown(index.data(Qt::DisplayRole).toString())).arg(needed).arg(width));
                    break;
                }
            }
        }
        // A titled column whose cells elide (a label, an address): one it
        // cuts must keep room for MIN_ELIDED_CHARS characters of its own
        // text and the ellipsis, beside what the cell draws besides its text
        // (an icon, margins).
        const QFontMetrics& fm = view->fontMetrics();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column) || WholeCellColumn(model, column)) continue;
            const QString title = model->headerData(column, Qt::Horizontal).toString();
            if (title.isEmpty()) continue;
            const int width = column_room(column);
            if (width <= 0) continue;
            for (const QModelIndex& any : rows) {
                const QModelIndex index = any.sibling(any.row(), column);
                if (!index.isValid()) continue;
                const int needed = view->sizeHintForIndex(index).width();
                const QString text = index.data(Qt::DisplayRole).toString();
                const int besides = std::max(0, needed - fm.horizontalAdvance(text));
                const int least = besides + fm.horizontalAdvance(text.left(MIN_ELIDED_CHARS)) + fm.horizontalAdvance(QChar(0x2026));
                if (needed > width + SLACK && width + SLACK < least) {
                    Fault(view, QStringLiteral("column \"%1\" cuts cell \"%2\" to %3 px (it needs %4), less than %5 characters")
                                    .arg(Shown(title)).arg(Shown(index.data(Qt::DisplayRole).toString())).arg(width).arg(needed)
                                    .arg(MIN_ELIDED_CHARS));
                    break;
                }
            }
        }
    }

    void CheckItemIndicator(QAbstractItemView* view, const QModelIndex& index)
    {
        QStyleOptionViewItem opt;
        opt.initFrom(view);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.checkState = Qt::Unchecked;
        opt.state |= QStyle::State_Off | QStyle::State_Enabled;
        opt.state &= ~(QStyle::State_On | QStyle::State_MouseOver | QStyle::State_HasFocus | QStyle::State_Selected);
        opt.index = index;
        opt.widget = view;
        QStyle* style = view->style();
        const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, &opt, view);
        const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, &opt, view);
        const QColor background = view->palette().color(QPalette::Base);
        const double contrast = IndicatorContrast(style, QStyle::PE_IndicatorItemViewItemCheck, opt, QSize(w, h), background, view);
        if (contrast < MIN_INDICATOR_CONTRAST) {
            Fault(view, QStringLiteral("the rows' check box indicator has %1:1 contrast against the row").arg(contrast, 0, 'f', 2));
        }
    }

    //! The width a line edit gives its text: its text area between the
    //! frame, its text margins and its own buttons (a clear button, actions),
    //! less the room it keeps at each side, within what its ancestors leave
    //! on screen.
    static int TextRoom(QLineEdit* edit)
    {
        QStyleOptionFrame opt;
        opt.initFrom(edit);
        opt.rect = edit->rect();
        opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
        opt.midLineWidth = 0;
        opt.state |= QStyle::State_Sunken;
        const QRect area = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit).marginsRemoved(edit->textMargins());
        int space = area.width() - 2 * LINE_EDIT_MARGIN;
        for (const QWidget* child : edit->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(edit)) space -= child->width();
        }
        return std::min(space, VisibleRect(edit).width() - (edit->width() - area.width()) - 2 * LINE_EDIT_MARGIN);
    }

    //! The placeholder of an empty line edit is what tells the user what
    //! to type: it must show whole in the text area; of one that ends in an
    //! example in brackets ("… (e.g. <an address>)"), the words before it.
    void CheckPlaceholderFits(QLineEdit* edit)
    {
        QString placeholder = edit->placeholderText();
        if (placeholder.isEmpty() || !edit->text().isEmpty()) return;
        const int example = placeholder.indexOf(QStringLiteral(" (e.g."));
        if (example > 0) placeholder = placeholder.left(example);
        const int space = TextRoom(edit);
        const int needed = edit->fontMetrics().horizontalAdvance(placeholder);
        if (needed > space + SLACK) {
            Fault(edit, QStringLiteral("placeholder \"%1\" needs %2 px, has %3").arg(Shown(placeholder)).arg(needed).arg(std::max(0, space)));
        }
    }

    //! What a field shows to be read (a read-only field, a spin box's
    //! number) and a figure in any field (an amount, a fee) is checked in
    //! the field: the whole text shows in its text area, or the user reads
    //! a part of it for the whole ("000048032" of "0.000048032"). Words a
    //! user typed (an address) scroll with the cursor as they are typed.
    //! The field of a spin box or an editable combo box is reported as that
    //! box.
    void CheckTextFits(QLineEdit* edit)
    {
        const QString text = edit->displayText();
        if (text.isEmpty() || edit->echoMode() == QLineEdit::NoEcho) return;
        static const QRegularExpression figure(QStringLiteral("^[+\\-\\x{2212}]?\\d[\\d.,'\\s\\x{202f}]*$"));
        const bool shown_to_read = edit->isReadOnly() || qobject_cast<const QAbstractSpinBox*>(edit->parentWidget());
        if (!shown_to_read && !figure.match(text).hasMatch()) return;
        const int space = TextRoom(edit);
        const int needed = edit->fontMetrics().horizontalAdvance(text);
        if (needed <= space + SLACK) return;
        const QWidget* owner = edit;
        if (qobject_cast<const QAbstractSpinBox*>(edit->parentWidget()) || qobject_cast<const QComboBox*>(edit->parentWidget())) {
            owner = edit->parentWidget();
        }
        Fault(owner, QStringLiteral("text \"%1\" needs %2 px, has %3").arg(Shown(text)).arg(needed).arg(std::max(0, space)));
    }

    void CheckPlaceholder(QWidget* edit, const QString& placeholder)
    {
        if (placeholder.isEmpty()) return;
        const QPalette& pal = edit->palette();
        const double difference = ContrastRatio(pal.color(QPalette::PlaceholderText), pal.color(QPalette::Text));
        if (difference < MIN_PLACEHOLDER_DIFFERENCE) {
            Fault(edit, QStringLiteral("placeholder \"%1\" is drawn in the text colour").arg(Shown(placeholder)));
        }
    }

    //! Widgets whose children are laid out by Qt itself, over each other
    //! on purpose (a scroll area's viewport and bars, a spin box's field).
    static bool OwnLayoutParent(const QWidget* w)
    {
        return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
               qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTabBar*>(w) ||
               qobject_cast<const QStackedWidget*>(w) || qobject_cast<const QAbstractButton*>(w);
    }

    void CheckChildrenOverlap(QWidget* parent)
    {
        if (OwnLayoutParent(parent)) return;
        std::vector<QWidget*> children;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisible() || w->geometry().isEmpty()) continue;
            // A covering overlay (an opaque sheet over the whole window)
            // stands over its siblings by design.
            if (w->geometry() == parent->rect() && w->testAttribute(Qt::WA_StyledBackground) && w->parentWidget() == m_window) continue;
            if (w->inherits("ModalOverlay") || w->inherits("QRubberBand") || w->inherits("QSizeGrip") || w->inherits("QFocusFrame")) continue;
            children.push_back(w);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            for (size_t j = i + 1; j < children.size(); ++j) {
                const QRect both = children[i]->geometry() & children[j]->geometry();
                if (both.width() > 1 && both.height() > 1) {
                    Fault(children[i], QStringLiteral("overlaps %1 by %2x%3 px").arg(WidgetName(children[j])).arg(both.width()).arg(both.height()));
                }
            }
        }
    }
};

} // namespace

QString WidgetName(const QWidget* widget)
{
    if (!widget) return QStringLiteral("(none)");
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_"))) return widget->objectName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    QString text;
    if (auto* label = qobject_cast<const QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget)) text = group->title();
    if (!text.isEmpty()) name += QStringLiteral(" \"%1\"").arg(Shown(text));
    for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) return p->objectName() + QLatin1Char('/') + name;
        if (p->isWindow()) break;
    }
    return name;
}

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList LayoutFaults(QWidget* window)
{
    if (!window) return {};
    return Checker(window).Run();
}

} // namespace LayoutCheck
