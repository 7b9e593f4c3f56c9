/*
 * Builds the data module that owns the ten curve tables, their field layouts, the five workbook
 * reports and the report registry, and sets out how windows load and save those tables. A window
 * gets a TablePlan from one of the *WindowPlan functions. It passes the plan to loadTables when
 * shown and to saveTables when it closes. Each table's file is the folder joined with the table
 * name plus ".cds". At start, prepareInternalFolder recovers an existing folder and then seeds it.
 * setDmSea publishes the module that dmSea() returns.
 */
#include "data/dm_sea.h"

#include <QLocale>

#include "data/table_file.h"
#include "data/table_replacement.h"
#include "platform/paths.h"

namespace quorvane::data {

namespace {

constexpr const char* AgeFormat = "####0.000";
constexpr const char* RatioFormat = "##0.00000";
constexpr const char* ErrorFormat = "##0.00000";

std::vector<FieldDef> rawFields()
{
    return {{"Age", FieldType::Float, AgeFormat},
            {"Ratio", FieldType::Float, RatioFormat},
            {"Error", FieldType::Float, ErrorFormat}};
}

// The raw layout plus the count N of points averaged into each row.
std::vector<FieldDef> averagedFields()
{
    auto f = rawFields();
    f.push_back({"N", FieldType::SmallInt, ""});
    return f;
}

// Shared by the three spline tables SeaSpl, SeaSplP and SeaSplM, so all three stay identical in
// layout.
std::vector<FieldDef> splineFields()
{
    auto f = rawFields();
    f.push_back({"YPrime", FieldType::Float, "##0.00000"});
    f.push_back({"S", FieldType::Float, "##0.00"});
    return f;
}

// Same columns as the averaged layout, but Error is formatted with three decimals instead of the
// ratio's five.
std::vector<FieldDef> movingAverageFields()
{
    return {{"Age", FieldType::Float, AgeFormat},
            {"Ratio", FieldType::Float, RatioFormat},
            {"Error", FieldType::Float, "####0.000"},
            {"N", FieldType::SmallInt, ""}};
}

std::vector<FieldDef> deltaTFields()
{
    return {{"Age", FieldType::Float, "####0.00000"}, {"DeltaT", FieldType::Float, "####0.000000"}};
}

// Measured ratios such as 87Sr/86Sr are quoted with six decimals.
constexpr const char* SampleRatioFormat = "##0.000000";

std::vector<FieldDef> sampleFields()
{
    return {{"Sample", FieldType::Text, ""},
            {"Ratio", FieldType::Float, SampleRatioFormat},
            {"Error", FieldType::Float, SampleRatioFormat}};
}

std::vector<FieldDef> datedFields()
{
    auto f = sampleFields();
    f.push_back({"Solution", FieldType::Float, "0"});
    f.push_back({"Age", FieldType::Float, AgeFormat});
    f.push_back({"AgeMin", FieldType::Float, AgeFormat});
    f.push_back({"AgeMax", FieldType::Float, AgeFormat});
    f.push_back({"Note", FieldType::Text, ""});
    return f;
}

std::vector<FieldDef> bandFields()
{
    return {{"Age", FieldType::Float, AgeFormat},
            {"Lower", FieldType::Float, RatioFormat},
            {"Upper", FieldType::Float, RatioFormat}};
}

// Set only through setDmSea; the destructor clears it when it points at the module being
// destroyed, so dmSea() cannot return a destroyed module.
TdmSea* g_module = nullptr;

} // namespace

// reportModule_ is declared after every table, so the tables and their fields exist before the
// registry builds one dataset per table from their field counts.
TdmSea::TdmSea()
    : cdsSeaRaw("SeaRaw", rawFields()), cdsSeaRawAv("SeaRawAv", averagedFields()), cdsSeaSpl("SeaSpl", splineFields()),
      cdsSeaSplP("SeaSplP", splineFields()), cdsSeaSplM("SeaSplM", splineFields()),
      cdsMovAv("MovAv", movingAverageFields()), cdsDeltaT("DeltaT", deltaTFields()),
      cdsSeaSplB("SeaSplB", bandFields()), cdsSamples("Samples", sampleFields()), cdsDated("Dated", datedFields()),
      reportModule_({&cdsSeaRaw, &cdsSeaRawAv, &cdsSeaSpl, &cdsSeaSplP, &cdsSeaSplM, &cdsMovAv, &cdsDeltaT, &cdsSeaSplB,
                     &cdsSamples, &cdsDated})
{
    // DeltaT is the only table opened here, empty with its fields; every other table stays closed
    // until a window loads it.
    cdsDeltaT.createDataSet();
    XLSAdapter1.SetAllowOverwritingFiles(false);
    // All five reports write through the single adapter configured just above, so none of them
    // overwrites an existing workbook.
    for (xls::TXlsReport* rep : {&RepSpline, &RepSplP, &RepSplM, &RepMovAv, &RepDated}) {
        rep->Adapter = &XLSAdapter1;
        rep->AutoClose = true;
        rep->DateTimeFormat = u"yyyy/mm/dd hh:mm";
        // The decimal separator follows the system locale at construction time, not a fixed
        // character.
        rep->DecimalSeparator = QLocale::system().decimalPoint().toStdU16String();
        rep->KeepEmptyPictures = false;
        rep->DataModule = &reportModule();
    }
}

TdmSea::~TdmSea()
{
    if (g_module == this)
        g_module = nullptr;
    // Closing may write a bound, changed table back to its file; any exception is swallowed
    // because a destructor must not throw.
    for (CurveTable* t : tables()) {
        try {
            t->close();
        } catch (const std::exception&) {
            // Ending the application: a table that cannot be written keeps its former file.
        }
    }
}

std::array<CurveTable*, 10> TdmSea::tables()
{
    return {&cdsSeaRaw, &cdsSeaRawAv, &cdsSeaSpl,  &cdsSeaSplP, &cdsSeaSplM,
            &cdsMovAv,  &cdsDeltaT,   &cdsSeaSplB, &cdsSamples, &cdsDated};
}

// Accepts either form, so "SeaSpl" and "cdsSeaSpl" return the same table.
CurveTable* TdmSea::table(std::string_view name)
{
    for (CurveTable* t : tables())
        if (t->name() == name || t->componentName() == name)
            return t;
    return nullptr;
}

std::string TdmSea::fileName(const CurveTable& table) { return table.name() + ".cds"; }

std::string TdmSea::filePath(const std::string& folder, const CurveTable& table)
{
    return paths::join(folder, fileName(table));
}

TdmSea* dmSea() { return g_module; }
void setDmSea(TdmSea* module) { g_module = module; }

// Each plan lists the tables to close, the files to load with their required and optional flags,
// and the save order. Here a missing SeaRaw.cds only warns, a missing SeaSplB.cds is silent, and
// any other missing file makes loading fail.
TablePlan splineWindowPlan(TdmSea& dm)
{
    return {
        {&dm.cdsSeaRaw, &dm.cdsSeaRawAv, &dm.cdsSeaSpl, &dm.cdsSeaSplP, &dm.cdsSeaSplM, &dm.cdsDeltaT, &dm.cdsSeaSplB},
        {{&dm.cdsSeaRaw, false},
         {&dm.cdsSeaRawAv, true},
         {&dm.cdsSeaSpl, true},
         {&dm.cdsSeaSplM, true},
         {&dm.cdsSeaSplP, true},
         {&dm.cdsDeltaT, true},
         {&dm.cdsSeaSplB, false, true}},
        {&dm.cdsSeaRaw, &dm.cdsSeaRawAv, &dm.cdsSeaSpl, &dm.cdsSeaSplM, &dm.cdsSeaSplP, &dm.cdsDeltaT, &dm.cdsSeaSplB}};
}

TablePlan movingAverageWindowPlan(TdmSea& dm)
{
    return {
        {&dm.cdsSeaRaw, &dm.cdsMovAv}, {{&dm.cdsSeaRaw, false}, {&dm.cdsMovAv, true}}, {&dm.cdsSeaRaw, &dm.cdsMovAv}};
}

// Nothing is saved on close, so changes made while this window is shown reach disk only through
// another plan or the destructor.
TablePlan graphsWindowPlan(TdmSea& dm)
{
    return {{&dm.cdsSeaRaw, &dm.cdsSeaSpl, &dm.cdsMovAv},
            {{&dm.cdsSeaRaw, false}, {&dm.cdsMovAv, true}, {&dm.cdsSeaSpl, true}},
            {}};
}

TablePlan dateSamplesWindowPlan(TdmSea& dm)
{
    // The sample tables may be newer than the folder: they open empty without a word.
    return {{&dm.cdsSeaSpl, &dm.cdsSeaSplP, &dm.cdsSeaSplM, &dm.cdsSamples, &dm.cdsDated},
            {{&dm.cdsSeaSpl, true},
             {&dm.cdsSeaSplM, true},
             {&dm.cdsSeaSplP, true},
             {&dm.cdsSamples, false, true},
             {&dm.cdsDated, false, true}},
            {&dm.cdsSamples, &dm.cdsDated}};
}

// Works in two passes over filesLoaded: every file is bound and tested before any is loaded. All
// missing-file warnings therefore appear first, and a required miss stops loading before anything
// is read.
bool loadTables(const TablePlan& plan, const std::string& folder, const WarningSink& warn)
{
    for (CurveTable* t : plan.closedOnShow) {
        try {
            t->close();
        } catch (const std::exception&) {
            // Its write-back failed: it stays open with its rows rather than lose them.
        }
    }

    bool failed = false;
    for (const auto& f : plan.filesLoaded) {
        const std::string path = TdmSea::filePath(folder, *f.table);
        // Binding happens even when the file is missing, so saveTables later finds boundFile()
        // equal to the path and uses writeBack.
        f.table->bindToFile(path);
        if (!paths::fileExists(path) && !f.optional) {
            warn(std::string(text::RequiredFileNotFound) + path);
            // Non-required misses only warn. With the spline plan, a missing SeaRaw.cds warns and
            // loading continues; a missing SeaSpl.cds warns and the function returns false.
            failed = failed || f.required;
        }
    }
    if (failed)
        return false;

    for (const auto& f : plan.filesLoaded) {
        const std::string path = TdmSea::filePath(folder, *f.table);
        // An absent optional file yields an empty table with its fields instead of a load attempt.
        if (f.optional && !paths::fileExists(path)) {
            f.table->createDataSet();
            continue;
        }
        try {
            f.table->loadFromFile(path);
        } catch (const std::exception&) {
            // An unreadable file is reported and the loop moves on, so the function still returns
            // true.
            warn(std::string(text::UnableToOpenFile) + path);
        }
    }
    return true;
}

void saveTables(const TablePlan& plan, const std::string& folder)
{
    for (CurveTable* t : plan.savedOnClose) {
        try {
            // A table not bound to this exact path, for example one loaded from another folder, is
            // written in full with saveToFile.
            const std::string path = TdmSea::filePath(folder, *t);
            // A table bound to its file is written only when it changed (or the
            // file went missing), with the tables changed together with it.
            if (t->boundFile() == path)
                t->writeBack();
            else
                t->saveToFile(path);
        } catch (const std::exception&) {
            // Silent by design; the file keeps its former content.
        }
    }
}

bool prepareInternalFolder(const std::string& folder)
{
    // Recovery runs only on a folder that already exists; a new folder is left for seeding to
    // create.
    if (paths::folderExists(folder))
        recoverInternalFolder(folder);
    return seedInternalFolder(folder);
}

bool seedInternalFolder(const std::string& folder)
{
    // A separate, never-registered module serves only as a source of names and field layouts, so
    // its destruction leaves g_module untouched.
    TdmSea blank;
    const auto writeEmpty = [&](CurveTable& t) {
        TableFileData empty;
        empty.name = t.name();
        empty.fields = t.fields();
        writeTableFile(TdmSea::filePath(folder, t), empty);
    };
    if (paths::folderExists(folder)) {
        // A folder of an earlier version: the tables added after the first seven
        // get their files; a missing one of the seven stays missing, so that its
        // window warns as it always did.
        const auto tables = blank.tables();
        // With ten tables and FirstTableCount 7, this checks indices 7 to 9: SeaSplB, Samples and
        // Dated.
        for (std::size_t i = TdmSea::FirstTableCount; i < tables.size(); ++i) {
            try {
                if (!paths::fileExists(TdmSea::filePath(folder, *tables[i])))
                    writeEmpty(*tables[i]);
            } catch (const std::exception&) {
                // The window that shows the table opens it empty all the same.
            }
        }
        return true;
    }
    // A new folder gets every table written empty; the first failure returns false.
    if (!paths::makeFolders(folder))
        return false;
    try {
        for (CurveTable* t : blank.tables())
            writeEmpty(*t);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace quorvane::data
