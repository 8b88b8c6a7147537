// The state the event store methods keep between lines: built for a header, reset at the next.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/xcurrency.h"
#include "core/xdate.h"
#include "core/xdatetime.h"
#include "core/xstrutil.h"
#include "core/xtime.h"
#include "framework/logmanager.h"
#include "import/kvfieldids.h"
#include "import/kvimpexception.h"
#include "import/kvimportattmarks.h"
#include "import/kvimporteventstate.h"
#include "import/kvimportfield.h"
#include "import/kvimportstate.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

using namespace kvimport::events;

void KVUniversalImport::EventsStateDeleter::operator()(EventsState* state) const {
    delete state;
}

void KVUniversalImport::ResetEventsHeaderState() {
    FlushAttendanceMarks();
    if (events_ != nullptr) {
        events_->columns.clear();
        events_->defs.clear();
        events_->ResetHeader();
    }
}

KVUniversalImport::EventsState& KVUniversalImport::Events() {
    if (events_ == nullptr) events_.reset(new EventsState());
    EventsState& state = *events_;
    if (state.database != schoolDatabase_.get()) {
        for (KVAttMarkMap& map : state.marks) map.Clear();
        for (std::vector<EventsState::Run>& list : state.pending) list.clear();
        state.dateTimeAttendance = state.timeFrameAttendance = false;
        state.uncalendared.clear();
    }
    // Seen marks differ between the passes, so what was marked in one is looked up again.
    if (state.database != schoolDatabase_.get() || state.updatePass != state_->updatePass) {
        state.database = schoolDatabase_.get();
        state.updatePass = state_->updatePass;
        state.columns.clear();
    }
    // A header is recognised by its columns and their definitions; the header line also resets
    // the state, so columns that a later header happens to reuse cannot carry anything over.
    const KVImportFieldList& header = Header();
    bool same = static_cast<int>(state.columns.size()) == header.Count();
    for (int i = 0; same && i < header.Count(); ++i)
        same = state.columns[static_cast<std::size_t>(i)] == header.At(i) &&
               state.defs[static_cast<std::size_t>(i)] == header.At(i)->Def;
    if (!same) {
        state.columns.clear();
        state.defs.clear();
        for (int i = 0; i < header.Count(); ++i) {
            state.columns.push_back(header.At(i));
            state.defs.push_back(header.At(i)->Def);
        }
        state.ResetHeader();
    }
    return state;
}
