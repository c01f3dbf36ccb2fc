#pragma once
// Value encodings of the store's columns.
#include "plat/json.h"
#include "plat/store/object_store.h"

namespace plat::store::encoding {

// The column value of a field's value (NULL for no value).
SqlValue encode(const Field& field, const FieldValue& value);
// The field's value of a column value; NULL and unreadable texts give no value. A text column
// is moved into a text field.
FieldValue decode(const Field& field, SqlValue column);

// An array of plain JSON values as the store writes it: pretty-printed, two-space indent.
std::string arrayText(const Json& array);
// A record's fields as a JSON object (fields with a value only), and back.
Json recordJson(const Record& record);
void fillRecord(Record& record, const Json& object);

}  // namespace plat::store::encoding
