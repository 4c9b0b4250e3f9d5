/*
 * Folds a group box by showing or hiding an inner widget that takes over the box's layout. The
 * constructor makes that move, starts watching the box's events and applies the stored state.
 * Later changes, from a click in eventFilter or from a caller, go through setExpanded, which keeps
 * contents, style, title and stored state in step.
 */
#include <qt/collapsiblesection.h>

#include <QFontMetrics>
#include <QGroupBox>
#include <QLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

namespace {

const QString SETTINGS_PREFIX = QStringLiteral("CollapsibleSection/");
const QString UNFOLDED_PREFIX = QString(QChar(0x25BE)) + QStringLiteral("  ");
const QString FOLDED_PREFIX = QString(QChar(0x25B8)) + QStringLiteral("  ");
const QString SUMMARY_SEPARATOR = QStringLiteral("   ") + QChar(0x2014) + QStringLiteral("   ");

} // namespace

CollapsibleSection* CollapsibleSection::create(QGroupBox* box, const QString& settings_key, bool default_expanded)
{
    return new CollapsibleSection(box, settings_key, default_expanded);
}

CollapsibleSection::CollapsibleSection(QGroupBox* box, const QString& settings_key, bool default_expanded)
    : QObject(box), m_box(box), m_settings_key(settings_key)
{
    if (m_box == nullptr) return;
    // Taken once, before the first rewriteTitle adds an arrow. Each rewrite starts from this copy,
    // so a title set on the box later is lost at the next one.
    m_title = m_box->title();
    if (QLayout* layout = m_box->layout()) {
        m_content = new QWidget(m_box);
        // A widget takes a layout only when it has none: the box gives its
        // own up by handing it to the content widget.
        m_content->setLayout(layout);
        auto* outer = new QVBoxLayout(m_box);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(m_content);
    }
    m_box->installEventFilter(this);
    m_box->setCursor(Qt::PointingHandCursor);
    // Read also for an empty key, where nothing is ever written: the default
    // then applies.
    setExpanded(QSettings().value(SETTINGS_PREFIX + m_settings_key, default_expanded).toBool());
}

void CollapsibleSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    if (m_content != nullptr) m_content->setVisible(expanded);
    if (m_box != nullptr) {
        m_box->setProperty("collapsed", !expanded);
        // A style sheet rule that selects on a property is not evaluated again when the property
        // changes; unpolish and polish make the box take its new look.
        m_box->style()->unpolish(m_box);
        m_box->style()->polish(m_box);
    }
    rewriteTitle();
    // The constructor comes through here too, so with a key the default is stored on first use.
    if (!m_settings_key.isEmpty()) QSettings().setValue(SETTINGS_PREFIX + m_settings_key, expanded);
}

void CollapsibleSection::setSummary(const QString& summary)
{
    if (summary == m_summary) return;
    m_summary = summary;
    rewriteTitle();
}

int CollapsibleSection::titleBandHeight() const
{
    if (m_box == nullptr) return 0;
    return m_box->fontMetrics().height() + m_box->style()->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, m_box);
}

void CollapsibleSection::rewriteTitle()
{
    if (m_box == nullptr) return;
    QString text = (m_expanded ? UNFOLDED_PREFIX : FOLDED_PREFIX) + m_title;
    if (!m_expanded && !m_summary.isEmpty()) text += SUMMARY_SEPARATOR + m_summary;
    m_box->setTitle(text);
    m_box->setToolTip(m_expanded ? tr("Click the title to fold this section away") : tr("Click to open this section"));
}

bool CollapsibleSection::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_box && m_box != nullptr && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const int y = qRound(mouse->localPos().y());
            // A folded section opens wherever it is clicked, an open one folds only from its title
            // band. With a band of 24, a release at y = 10 folds an open section; at y = 60 the
            // state stays and the event passes on.
            const bool expanded = !m_expanded || y > titleBandHeight();
            if (expanded != m_expanded) {
                setExpanded(expanded);
                return true;
            }
        }
    }
    return QObject::eventFilter(object, event);
}
