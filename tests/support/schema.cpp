/*
 * Checks a method's result against the schema in the API document. The schema is first made
 * self-contained and strict by `closed`, then schema and result are both turned into RapidJSON
 * documents by way of their text, and RapidJSON's validator compares them.
 */
#include "tests/support/schema.hpp"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include "server/routes.hpp"

namespace vesk::test {
namespace {

const Json& document() {
    static const auto parsed = api_document();
    return parsed;
}

/// The schema with its references written out and its objects closed to further members.
Json closed(Json schema) {
    // Dropping the leading `#` of a reference such as `#/a/b` leaves a JSON pointer into the
    // document. References are expanded in place, so they must not form a cycle.
    if (const auto reference = text_at(schema, "$ref")) {
        return closed(document().at(Json::json_pointer(std::string(reference->substr(1)))));
    }
    if (!schema.is_structured()) return schema;
    for (auto& part : schema) part = closed(part);
    // Without this, JSON Schema accepts members that `properties` does not name.
    if (schema.contains("properties")) schema["additionalProperties"] = false;
    return schema;
}

rapidjson::Document converted(const Json& value) {
    rapidjson::Document result;
    result.Parse(json_text(value).c_str());
    return result;
}

}  // namespace

std::string result_schema_violation(std::string_view method, const Json& result) {
    const auto& methods = document()["methods"];
    const auto entry = std::find_if(methods.begin(), methods.end(),
                                    [&](const Json& m) { return text_at(m, "name") == method; });
    if (entry == methods.end()) return "the method is not in the document";

    const rapidjson::SchemaDocument schema(converted(closed((*entry)["result"]["schema"])));
    rapidjson::SchemaValidator validator(schema);
    // A violation reads as the failed keyword and the place in the result, as in `type at /id`.
    if (converted(result).Accept(validator)) return "";
    rapidjson::StringBuffer place;
    validator.GetInvalidDocumentPointer().Stringify(place);
    return std::string(validator.GetInvalidSchemaKeyword()) + " at " + place.GetString();
}

}  // namespace vesk::test
