/*
 * Answers library view queries over a list of captures. Captures pass the kind filter first, then
 * a word search over folded text, and those left are sorted and copied out; grouping runs that
 * same query and then cuts its result into calendar days. Search words and capture text go through
 * one folding function, so both sides must keep using it for a match to work. No state is kept
 * between calls.
 */
#include "CaptureLibraryQuery.h"

#include "LocaleDates.h"

#include <QCollator>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <map>
#include <numeric>

namespace brimlark {

namespace {
// The C locale has no collation rules in Qt (plain code-point order, digits not
// read as numbers) and no names for ICU: use English, as the root rules would.
QLocale effectiveLocale(const QLocale& locale) {
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

// Canonical decomposition with compatibility forms (full-width letters,
// ligatures), accents removed, then Unicode case folding.
QString folded(const QString& text) {
    // Decomposition splits "É" into "E" and a combining accent, so the loop can drop the accent
    // alone; case folding then gives "e". Without this step a precomposed letter would keep its
    // accent.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing) out.append(c);
    return out.toCaseFolded();
}

// Splits at whitespace and folds each word. Runs of spaces add no empty words, and a blank search
// gives an empty list, which results() treats as matching every capture.
std::vector<QString> searchWords(const std::string& search) {
    std::vector<QString> words;
    QString word;
    for (QChar c : QString::fromStdString(search)) {
        if (c.isSpace()) {
            if (!word.isEmpty()) words.push_back(folded(word));
            word.clear();
        } else {
            word.append(c);
        }
    }
    if (!word.isEmpty()) words.push_back(folded(word));
    return words;
}

bool passesFilter(LibraryFilter filter, CaptureKind kind) {
    switch (filter) {
    case LibraryFilter::all: return true;
    case LibraryFilter::images: return kind == CaptureKind::screenshot;
    case LibraryFilter::videos: return kind == CaptureKind::recording;
    }
    // Reached only by a value outside the enumeration, which then filters nothing out.
    return true;
}

// The spaces keep the end of one field from running into the start of the next and matching there.
QString searchText(const Capture& capture) {
    std::string text = capture.fileName + " " + capture.source;
    for (const auto& tag : capture.tags) text += " " + tag;
    return folded(QString::fromStdString(text));
}

// The zone decides the day: 23:30 UTC on the 1st is already the 2nd at UTC+1.
QDate dayOf(Date date, const QTimeZone& timeZone) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, timeZone).date();
}

// The medium date style of `locale` ("Jan 31, 2025" in English).
std::string mediumDate(QDate day, const QLocale& locale) {
    // Midnight is built and formatted in UTC alike; mixing zones here could shift the title to a
    // neighbouring day.
    const QDateTime midnight(day, QTime(0, 0), QTimeZone::utc());
    const auto text = localeDateText(static_cast<double>(midnight.toMSecsSinceEpoch()), DateTextStyle::mediumStyle,
                                     DateTextStyle::none, locale, QTimeZone::utc());
    return (text ? *text : locale.toString(day, QLocale::ShortFormat)).toStdString();
}
} // namespace

std::vector<Capture> CaptureLibraryQuery::results(const std::vector<Capture>& captures, const QLocale& locale) const {
    const std::vector<QString> words = searchWords(search);
    // Pointers into the caller's list, so filtering and sorting move no records; only the captures
    // kept are copied at the end.
    std::vector<const Capture*> kept;
    for (const auto& capture : captures) {
        if (!passesFilter(filter, capture.kind)) continue;
        const QString text = words.empty() ? QString() : searchText(capture);
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return text.contains(w); }))
            kept.push_back(&capture);
    }

    QCollator collator(effectiveLocale(locale));
    // Digits compare as numbers: "Shot 2" comes before "Shot 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const Sort order = sort;
    auto before = [&](const Capture* a, const Capture* b) {
        if (order == Sort::name) {
            const int byName =
                collator.compare(QString::fromStdString(a->fileName), QString::fromStdString(b->fileName));
            if (byName != 0) return byName < 0;
        }
        // Names that compare equal fall through to here and go newest first, since only
        // Sort::oldest ascends. Equal times are settled by path in all three orders, so the result
        // does not depend on the input order.
        if (a->createdAt == b->createdAt) return a->path < b->path;
        return order == Sort::oldest ? a->createdAt < b->createdAt : a->createdAt > b->createdAt;
    };
    std::stable_sort(kept.begin(), kept.end(), before);

    std::vector<Capture> out;
    out.reserve(kept.size());
    for (const Capture* capture : kept) out.push_back(*capture);
    return out;
}

std::vector<CaptureLibraryQuery::Group> CaptureLibraryQuery::groups(const std::vector<Capture>& captures, Date now,
                                                                    const QTimeZone& timeZone,
                                                                    const QLocale& locale) const {
    std::vector<Capture> found = results(captures, locale);
    if (found.empty()) return {};
    if (sort == Sort::name) return {Group{"By name", std::move(found)}};

    std::map<QDate, std::vector<Capture>> byDay;
    // Captures are appended in result order, so each day keeps the order chosen by the query.
    for (auto& capture : found) byDay[dayOf(capture.createdAt, timeZone)].push_back(std::move(capture));

    const QDate today = dayOf(now, timeZone);
    // Steps by calendar day, not by 24 hours, so a clock change cannot skew it.
    const QDate yesterday = today.addDays(-1);
    auto titleOf = [&](QDate day) -> std::string {
        if (day == today) return "Today";
        if (day == yesterday) return "Yesterday";
        return mediumDate(day, effectiveLocale(locale));
    };
    std::vector<Group> out;
    auto add = [&](auto& entry) { out.push_back(Group{titleOf(entry.first), std::move(entry.second)}); };
    // The map's keys ascend by day, so the newest order walks it backwards.
    if (sort == Sort::oldest) std::for_each(byDay.begin(), byDay.end(), add);
    else std::for_each(byDay.rbegin(), byDay.rend(), add);
    return out;
}

} // namespace brimlark
