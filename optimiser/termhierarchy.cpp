// The term step of the calendar pass: a consistent term tree per calendar (parents inferred from
// dates when none are given, broken links reported and left out, one root, leaf positions,
// parents' dates widened to their leaves) and the calendar's term and leaf-term lists.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "optimiser/calendarsupport.h"
#include "optimiser/kvldboptimtablebuilder.h"
#include "recorddb/school/kvldbschooldatabase.h"

using optimcal::Records;
using optimcal::Str;
using optimcal::WordOf;

namespace {

std::uint32_t NumberOf(const KVDBTerm& term) {
    return static_cast<std::uint32_t>(term.GetRecordNumber());
}

bool Within(std::uint32_t value, std::uint32_t low, std::uint32_t high) {
    return low <= value && value <= high;
}

// Terms in time order: by StartDate (an unset one last), then by Name (exact), ties in the
// given order. Names alone put "Quarter Four" before "Quarter One" and "Term 10" before "Term 9".
void SortByTime(std::vector<KVDBTerm*>& terms) {
    std::stable_sort(terms.begin(), terms.end(), [](const KVDBTerm* a, const KVDBTerm* b) {
        const std::uint32_t startA = WordOf(a->GetStartDate());
        const std::uint32_t startB = WordOf(b->GetStartDate());
        if (startA != startB) return startA < startB;
        return std::strcmp(Str(a->GetName()).c_str(), Str(b->GetName()).c_str()) < 0;
    });
}

// For every term by record number, the number of the loop of parents it lies on (the record
// number of the loop's first term met), or -1 when following its parents ends.
std::vector<std::uint32_t> ParentLoops(const Records<KVDBTerm>& all) {
    const std::size_t count = all.size();
    auto parentOf = [&](std::uint32_t n) {
        return n < count && all[n] ? all[n]->GetParentTermIdx() : kXDBNone;
    };
    std::vector<std::uint32_t> loop(count, kXDBNone);
    // 0 = not walked yet, 1 = on the current walk, 2 = done.
    std::vector<unsigned char> state(count, 0);
    std::vector<std::uint32_t> path;
    for (std::uint32_t start = 0; start < count; ++start) {
        path.clear();
        std::uint32_t n = start;
        while (n < count && state[n] == 0) {
            state[n] = 1;
            path.push_back(n);
            n = parentOf(n);
        }
        if (n < count && state[n] == 1) {
            // The walk came back to a term of its own path: that term and those after it loop.
            for (auto it = std::find(path.begin(), path.end(), n); it != path.end(); ++it)
                loop[*it] = n;
        }
        for (std::uint32_t p : path) state[p] = 2;
    }
    return loop;
}

}  // namespace

std::uint32_t KVLDBOptimTableBuilder::BuildTermHierarchy(std::uint32_t calendar,
                                                         KVDBTermTable* table, std::uint32_t& root,
                                                         std::uint32_t& termOwner) {
    // Every term of the school, by record number: children may sit on other calendars.
    Records<KVDBTerm> all;
    const std::uint32_t total = table->GetRecordCount();
    all.reserve(total);
    for (std::uint32_t n = 0; n < total; ++n)
        all.push_back(table->Read(static_cast<std::int32_t>(n)));
    auto termAt = [&](std::uint32_t n) -> KVDBTerm* {
        return n < all.size() ? all[n].get() : nullptr;
    };
    std::vector<KVDBTerm*> own;
    for (const auto& term : all)
        if (term && term->GetOwnerIdx() == calendar) own.push_back(term.get());

    // 1. Survey: the widest term that every later one overlaps.
    bool hasParent = false;
    bool allDated = true;
    std::uint32_t c = kXDBNone;
    std::uint32_t d = kXDBNone;
    std::uint32_t longest = 0;
    KVDBTerm* widest = nullptr;
    for (KVDBTerm* term : own) {
        if (term->GetParentTermIdx() != kXDBNone) hasParent = true;
        const std::uint32_t s = WordOf(term->GetStartDate());
        const std::uint32_t e = WordOf(term->GetEndDate());
        if (s == kXDBNone || e == kXDBNone) allDated = false;
        if (c == kXDBNone || d == kXDBNone) {
            c = s;
            d = e;
        }
        if (!Within(s, c, d) && !Within(e, c, d)) {
            widest = nullptr;
            continue;
        }
        if (e - s > longest) {
            longest = e - s;
            c = s;
            d = e;
            widest = term;
        }
    }

    // 2. Parents from dates: the tightest term that holds each one, clamped to the widest. A
    // parent found so holds the whole of its child: terms that only touch or overlap in part
    // stay side by side, as the widening of parents to their leaves would otherwise move the
    // dates the school gave.
    if (allDated && !hasParent && widest != nullptr) {
        auto clamp = [&](const KVDBTerm& t) {
            return std::make_pair(std::max(WordOf(t.GetStartDate()), c),
                                  std::min(WordOf(t.GetEndDate()), d));
        };
        auto span = [](const KVDBTerm& t) {
            return WordOf(t.GetEndDate()) - WordOf(t.GetStartDate());
        };
        auto holds = [](const KVDBTerm& outer, const KVDBTerm& inner) {
            return WordOf(outer.GetStartDate()) <= WordOf(inner.GetStartDate()) &&
                   WordOf(outer.GetEndDate()) >= WordOf(inner.GetEndDate());
        };
        for (KVDBTerm* term : own) {
            const auto range = clamp(*term);
            std::uint32_t parent =
                term == widest || !holds(*widest, *term) ? kXDBNone : NumberOf(*widest);
            std::uint32_t smallest = kXDBNone;
            for (KVDBTerm* other : own) {
                if (other == term || !holds(*other, *term)) continue;
                const auto otherRange = clamp(*other);
                if (otherRange.first <= range.first && otherRange.second >= range.second &&
                    otherRange != range) {
                    const std::uint32_t excess = span(*other) - span(*term);
                    if (excess < smallest) {
                        smallest = excess;
                        parent = NumberOf(*other);
                    }
                }
            }
            term->SetParentTermIdx(parent);
        }
    }

    // 3. Children, the top level and the leaves. A child whose parents lead back to it (a loop
    // of two terms or more) is left out, so every term of a loop is a leaf.
    const std::vector<std::uint32_t> loops = ParentLoops(all);
    auto loopOf = [&](std::uint32_t n) { return n < loops.size() ? loops[n] : kXDBNone; };
    std::unordered_map<std::uint32_t, std::vector<KVDBTerm*>> children;
    for (const auto& term : all)
        if (term && term->GetParentTermIdx() != kXDBNone)
            children[term->GetParentTermIdx()].push_back(term.get());
    std::vector<KVDBTerm*> topLevel;
    std::vector<KVDBTerm*> leaves;
    for (KVDBTerm* term : own) {
        term->GetChildTerms().Clear();
        term->GetLeafOrdinals().Clear();
        auto found = children.find(NumberOf(*term));
        if (found != children.end()) {
            for (KVDBTerm* child : found->second) {
                if (child == term) continue;
                if (child->GetOwnerIdx() != calendar) {
                    LogWarning(LogMessage(
                        "Child Term %1 is not owned by same Calendar as "
                        "Parent Term %2, ignoring relationship.",
                        logtext::Code(child->GetAdminKey()), logtext::Code(term->GetAdminKey())));
                } else if (loopOf(NumberOf(*child)) != kXDBNone &&
                           loopOf(NumberOf(*child)) == loopOf(NumberOf(*term))) {
                    LogError(LogMessage(
                        "Child Term %1 has circular reference to Parent Term %2, "
                        "ignoring relationship.",
                        logtext::Code(child->GetAdminKey()), logtext::Code(term->GetAdminKey())));
                } else {
                    term->GetChildTerms().Append(NumberOf(*child));
                }
            }
        }
        if (term->GetParentTermIdx() == kXDBNone) topLevel.push_back(term);
        if (term->GetChildTerms().GetCount() == 0) leaves.push_back(term);
    }
    SortByTime(topLevel);
    SortByTime(leaves);

    // 4. One root.
    const bool first = FirstLeafTermCount_ == 0;
    std::unique_ptr<KVDBTerm> allTerms;
    if (topLevel.size() > 1 || (topLevel.empty() && first)) {
        allTerms = std::make_unique<KVDBTerm>(SchoolDatabase_);
        allTerms->SetAdminKey("");
        allTerms->SetCode("All");
        allTerms->SetName("All Terms");
        allTerms->SetDefinedExplicit(true);
        for (KVDBTerm* term : topLevel) allTerms->GetChildTerms().Append(NumberOf(*term));
        table->StoreRecord(allTerms.get());
        root = NumberOf(*allTerms);
        for (KVDBTerm* term : topLevel) term->SetParentTermIdx(root);
        if (topLevel.empty()) leaves.push_back(allTerms.get());
        // It belongs to the default calendar, like every new term.
        if (allTerms->GetOwnerIdx() == calendar) own.push_back(allTerms.get());
    } else if (topLevel.size() == 1) {
        root = NumberOf(*topLevel.front());
    } else {
        root = static_cast<std::uint32_t>(FirstRootTermIdx_);
    }
    if (FirstRootTermIdx_ == -1) FirstRootTermIdx_ = static_cast<std::int32_t>(root);
    if (first) FirstLeafTermCount_ = static_cast<std::int32_t>(leaves.size());
    auto lookUp = [&](std::uint32_t n) -> KVDBTerm* {
        if (allTerms && n == NumberOf(*allTerms)) return allTerms.get();
        return termAt(n);
    };

    // 5. Leaf positions.
    const bool unordered = std::any_of(leaves.begin(), leaves.end(), [](const KVDBTerm* t) {
        return t->GetOrdinal() == kXDBNone;
    });
    if (unordered)
        for (std::uint32_t i = 0; i < leaves.size(); ++i) leaves[i]->SetOrdinal(i);

    // 6. Every leaf's position and dates up its chain of parents. A chain that comes back to a
    // term already passed (of any calendar) ends there, and so does a chain at the second term
    // of a loop it has entered: the terms of a loop take no leaves from one another.
    for (KVDBTerm* leaf : leaves) {
        const std::uint32_t ordinal = leaf->GetOrdinal();
        leaf->GetLeafOrdinals().Append(ordinal);
        std::unordered_set<std::uint32_t> passed{NumberOf(*leaf)};
        std::uint32_t enteredLoop = loopOf(NumberOf(*leaf));
        for (KVDBTerm* ancestor = lookUp(leaf->GetParentTermIdx()); ancestor != nullptr;
             ancestor = lookUp(ancestor->GetParentTermIdx())) {
            passed.insert(NumberOf(*ancestor));
            const std::uint32_t ancestorLoop = loopOf(NumberOf(*ancestor));
            if (passed.count(ancestor->GetParentTermIdx()) != 0 ||
                (ancestorLoop != kXDBNone && ancestorLoop == enteredLoop)) {
                LogError(LogMessage(
                    "Circular Reference in Term Hierarchy starting from Term %1 to "
                    "Term %2",
                    logtext::Code(leaf->GetAdminKey()), logtext::Code(ancestor->GetAdminKey())));
                break;
            }
            if (enteredLoop == kXDBNone) enteredLoop = ancestorLoop;
            if (ancestor->GetOwnerIdx() != calendar) continue;
            ancestor->GetLeafOrdinals().Append(ordinal);
            const XDate leafStart = leaf->GetStartDate();
            const XDate leafEnd = leaf->GetEndDate();
            if (!leafStart.IsNone() &&
                (ancestor->GetStartDate().IsNone() || ancestor->GetStartDate() > leafStart))
                ancestor->SetStartDate(leafStart);
            if (!leafEnd.IsNone() &&
                (ancestor->GetEndDate().IsNone() || ancestor->GetEndDate() < leafEnd))
                ancestor->SetEndDate(leafEnd);
        }
    }

    for (const auto& term : all)
        if (term) table->StoreRecordIfChanged(term.get());
    if (allTerms) table->StoreRecordIfChanged(allTerms.get());

    termOwner = leaves.empty() ? 0 : calendar;
    return leaves.empty() ? static_cast<std::uint32_t>(FirstLeafTermCount_)
                          : static_cast<std::uint32_t>(leaves.size());
}

void KVLDBOptimTableBuilder::BuildCalendarTerms(KVDBCalendar& calendar) {
    KVDBTermTable* table = SchoolDatabase_->TERM();
    std::uint32_t root = kXDBNone;
    std::uint32_t termOwner = 0;
    BuildTermHierarchy(static_cast<std::uint32_t>(calendar.GetRecordNumber()), table, root,
                       termOwner);
    calendar.SetRootTermIdx(root);
    Records<KVDBTerm> terms = optimcal::OwnedRecords<KVDBTerm>(table->GetOwnerKeyIndex(),
                                                               SchoolDatabase_, termOwner, false);
    optimcal::StableSort(terms, KVDBTerm::CompareLeafOrdinals);
    KVDBCalendarTermArray& list = calendar.GetTerms();
    XDBUInt32Array& leafTerms = calendar.GetLeafTerms();
    list.Clear();
    leafTerms.Clear();
    for (const auto& term : terms) {
        list.Append(static_cast<std::uint32_t>(term->GetRecordNumber()), kXDBNone, kXDBNone,
                    kXDBNone);
        if (term->GetLeafOrdinals().GetCount() == 1)
            leafTerms.Append(static_cast<std::uint32_t>(term->GetRecordNumber()));
    }
}
