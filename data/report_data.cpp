/*
 * Adapts curve tables to the report library's dataset interface. Each CurveTableDataSet forwards
 * open, close and cursor moves to its table and keeps one CurveTableField per field index. Each
 * field reads its value from the table's current row. ReportDataModule owns one dataset per table
 * and registers them together with two fixed properties.
 */
#include "data/report_data.h"

#include "xls/text.h"

namespace quorvane::data {

xls::CellVariant CurveTableField::value() const
{
    const CurveTable& t = owner_.table();
    // A null cell yields an empty variant, Text fields are converted from UTF-8, and every other
    // type is read as a float.
    if (t.isNull(index_))
        return {};
    if (t.fields()[static_cast<std::size_t>(index_)].type == FieldType::Text)
        return xls::fromUtf8(t.asText(index_));
    return t.asFloat(index_);
}

double CurveTableField::asFloat() const { return owner_.table().asFloat(index_); }

std::u16string CurveTableField::displayName() const
{
    return xls::fromUtf8(owner_.table().fields().at(static_cast<std::size_t>(index_)).name);
}

CurveTableDataSet::CurveTableDataSet(CurveTable& table) : table_(table)
{
    // The field list is fixed from the table's field count at this moment.
    for (int i = 0; i < table.fieldCount(); ++i)
        fields_.emplace_back(*this, i);
}

std::u16string CurveTableDataSet::name() const { return xls::fromUtf8(table_.componentName()); }

xls::IXlsField& CurveTableDataSet::fieldByName(std::u16string_view name)
{
    // The table component's error, under its component name as the platform's tables give it.
    const std::string text = xls::toUtf8(name);
    const int index = table_.fieldIndex(text);
    if (index < 0)
        throw TableError(table_.componentName() + ": Field '" + text + "' not found");
    return field(index);
}

ReportDataModule::ReportDataModule(const std::vector<CurveTable*>& tables)
{
    for (CurveTable* t : tables) {
        // Each dataset is heap-held so its address stays stable as the vector grows; its fields
        // and the registry refer to it.
        dataSets_.push_back(std::make_unique<CurveTableDataSet>(*t));
        registry_.addDataSet(*dataSets_.back());
    }
    registry_.addProperty(u"Name", [] { return xls::PublishedValue(xls::CellVariant(std::u16string(u"dmSea"))); });
    registry_.addProperty(u"Tag", [] { return xls::PublishedValue(xls::CellVariant(0.0)); });
}

} // namespace quorvane::data
