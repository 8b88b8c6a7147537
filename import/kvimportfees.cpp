// Fees.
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
#include "import/kvimportrecordstore.h"
#include "import/kvuniversalimport.h"
#include "recorddb/engine/xdbcustomfielddef.h"
#include "recorddb/engine/xdbindex.h"
#include "recorddb/engine/xdblookuprec.h"
#include "recorddb/engine/xdbownedrecord.h"
#include "recorddb/school/kvldbschooldatabase.h"

using namespace kvimport::events;

// ---- fees ----

void KVUniversalImport::StoreFeeFields() {
    if (schoolDatabase_ == nullptr) return;
    const KVImportFieldList& header = Header();
    // A fee is looked up by student, account and its own key. The account may fall back to an
    // empty reference, but without the student or fee key column there is nothing to look up, so
    // the whole line is skipped.
    KVImportField* keyColumn = header.Find(kFeeStdRef);
    KVImportField* feeKeyColumn = header.Find(kFeeKey);
    if (keyColumn == nullptr || feeKeyColumn == nullptr) return;

    // 1. Student and account.
    const std::uint32_t student = GetStudentIdx(GetFieldValue(keyColumn));
    KVImportField* accountColumn = header.Find(kFeeAccountRef);
    std::unique_ptr<KVDBFeeAccount> account =
        GetFeeAccount(accountColumn != nullptr ? GetFieldValue(accountColumn) : XString());
    // The account goes through the store step before its record number is read, because that
    // number is part of the key of every fee look-up below.
    KVDBFeeAccountTable* feac = schoolDatabase_->FEAC();
    kvimport::StoreWhenNew(feac, account.get());
    const std::uint32_t accountNumber = static_cast<std::uint32_t>(account->GetRecordNumber());

    // 2. The fee, created only for a line that carries an amount.
    KVDBFeeTable* fees = schoolDatabase_->STUD_FEES();
    // This look-up only finds. Creating here would leave an empty fee behind for a line that turns
    // out to carry no amount.
    const XString feeKey = GetFieldValue(feeKeyColumn);
    std::unique_ptr<KVDBFee> fee =
        fees->FindByOwnerAccountAdminKey(student, accountNumber, feeKey.CStr());
    EventsState& events = Events();
    // An amount the record's signed 32 bits (four decimals) cannot hold is reported, not wrapped.
    const auto readAmount = [this, &events](int id, std::int32_t& amount) {
        // Zeroed first, so every false return leaves 0 behind; the caller stores the amount even
        // when it was not read.
        amount = 0;
        KVImportField* column = Header().Find(id);
        const XString text = column != nullptr ? GetFieldValue(column) : XString();
        XCurrency currency;
        if (!ReadCurrency(currency, text)) return false;
        // With four decimals, 214748.3647 becomes 2147483647 and just fits, while 250000 becomes
        // 2500000000 and is refused. The ll suffix matters on the lower bound: a plain 0x80000000
        // is unsigned, and negating it would not give a negative number.
        if (currency.Amount() > 0x7FFFFFFFll || currency.Amount() < -0x80000000ll) {
            // The flag lasts until the header state is reset, so later oversized amounts under the
            // same header are refused without a message.
            if (!events.currencyReported) {
                events.currencyReported = true;
                Log(loglevel::kWarning,
                    LogMessage("%1 Currency value too large to store: %2", FilePosition(),
                               logtext::Value(text)),
                    "KVUniversalImport::StoreFeeFields");
            }
            return false;
        }
        amount = static_cast<std::int32_t>(currency.Amount());
        return true;
    };
    std::int32_t credit = 0;
    std::int32_t debit = 0;
    // Both amounts are read before either result is tested, so a missing credit cannot keep the
    // debit from being read.
    const bool creditRead = readAmount(kFeeCredit, credit);
    const bool debitRead = readAmount(kFeeDebit, debit);
    if (fee == nullptr) {
        // An oversized amount counts as unread here. A fee that already exists passes this test
        // by, and its unread amounts are overwritten with 0.
        if (!creditRead && !debitRead) return;
        fee = fees->FindOrCreateByOwnerAccountAdminKey(student, accountNumber, feeKey.CStr());
    }

    // 3. The amounts.
    fee->SetCreditScaled(credit);
    fee->SetDebitScaled(debit);
    MarkSeen(fees, fee.get());

    // 4. The other columns.
    using Fee = KVDBFee;
    // The lambdas capture nothing, which lets them convert to the plain function pointers of
    // ColumnStore; the importer therefore comes in as a parameter.
    static constexpr ColumnStore<Fee> kColumns[] = {
        {kFeeName, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetName(v.CStr()); }},
        {kFeeCategoryRef,
         [](KVUniversalImport& im, Fee& f, const XString& v) {
             f.SetCategory(static_cast<std::uint32_t>(im.FeeCategoryFromString(v)));
         }},
        {kFeeMethod, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetMethod(v.CStr()); }},
        {kFeeMethodNumber,
         [](KVUniversalImport&, Fee& f, const XString& v) { f.SetMethodNumber(v.CStr()); }},
        {kFeeReceipt, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetReceipt(v.CStr()); }},
        {kFeeNote, [](KVUniversalImport&, Fee& f, const XString& v) { f.SetNote(v.CStr()); }},
    };
    static constexpr Moment<Fee> kMoments[] = {
        {kFeeDate, kFeeTime, kFeeDateTime, &Fee::SetDate, &Fee::SetTime},
        {kFeeDueDate, kFeeDueTime, kFeeDueDateTime, &Fee::SetDueDate, &Fee::SetDueTime},
    };
    // Columns apply in header order, so when a date-time column and a date column set the same
    // moment, the later one wins. The setters change only the record in hand, which is stored once
    // after the loop.
    for (int i = 0; i < header.Count(); ++i) {
        KVImportField* column = header.At(i);
        const int id = column->FieldId();
        // The range test relies on the fee column ids lying between kFeeName and kFeeNote; a
        // column with an id outside it would be ignored.
        if (id < kFeeName || id > kFeeNote || id == kFeeCredit || id == kFeeDebit) continue;
        const XString value = GetFieldValue(column);
        if (StoreColumn(kColumns, *this, id, *fee, value)) continue;
        if (StoreMoment(*this, kMoments, id, fee.get(), value)) continue;
        if (id == kFeeTargetFeeRef) {
            // An empty reference names no fee.
            if (value.Length() == 0) {
                fee->SetTargetFeeIdx(kXDBNone);
                continue;
            }
            // The target is sought under the same student and account, and created if its own line
            // has not come yet. That line then finds this record by the same key and fills it in,
            // even if it carries no amount.
            std::unique_ptr<KVDBFee> target =
                fees->FindOrCreateByOwnerAccountAdminKey(student, accountNumber, value.CStr());
            MarkSeen(fees, target.get());
            fees->StoreRecord(target.get());
            fee->SetTargetFeeIdx(static_cast<std::uint32_t>(target->GetRecordNumber()));
        } else if (id == kFeeEnteredByStaffRef) {
            // An empty reference names no staff member.
            if (value.Length() == 0) {
                fee->SetEnteredByStaffIdx(kXDBNone);
                continue;
            }
            // Writable leaves a table already open for writing as it is, so repeating this on each
            // line does not reopen it.
            Writable(schoolDatabase_->STAF());
            fee->SetEnteredByStaffIdx(static_cast<std::uint32_t>(GetStaffIdx(value)));
        }
    }

    // 5. The fee.
    fees->StoreRecord(fee.get());
}
