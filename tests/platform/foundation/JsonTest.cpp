/*
 * Checks how values and text turn into each other through brimlark::json, using a small struct
 * that has a required name, an optional count, an enum and a list of numbers. Its to_json and
 * from_json hooks are what encodeValue and parse rely on, so the tests exercise put, required and
 * optional through them. Decoding failures must surface as DecodeError and values that cannot be
 * written as EncodeError. The last test holds reading and writing to the same nesting limit,
 * kMaxDepth.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace demo {
enum class Colour { red, deepBlue };
// The quoted text is what stands in the JSON, not the enumerator's name: deepBlue is written and
// read as "deep-blue".
BRIMLARK_JSON_ENUM(Colour, {Colour::red, "red"}, {Colour::deepBlue, "deep-blue"})

struct Item {
    std::string name;
    std::optional<int> count;
    Colour colour = Colour::red;
    std::vector<double> weights;
    // The round trip compares whole items, so a member added here must also go into both hooks
    // below or it comes back with its default.
    bool operator==(const Item&) const = default;
};
void to_json(brimlark::json::Json& j, const Item& v) {
    using namespace brimlark::json;
    put(j, "name", v.name);
    // An empty count writes no key at all, not a null; the round trip below relies on that.
    put(j, "count", v.count);
    put(j, "colour", v.colour);
    put(j, "weights", v.weights);
}
void from_json(const brimlark::json::Json& j, Item& v) {
    using namespace brimlark::json;
    v.name = required<std::string>(j, "name");
    // An absent key and a null both give nullopt, but a value of the wrong type still throws: "3"
    // and 3.5 are refused, not treated as absent.
    v.count = optional<int>(j, "count");
    v.colour = required<Colour>(j, "colour");
    v.weights = required<std::vector<double>>(j, "weights");
}
} // namespace demo

using brimlark::json::DecodeError;
using brimlark::json::EncodeError;
using demo::Item;

TEST(Json, RoundTripLeavesAbsentOptionalOut) {
    Item item{"a", std::nullopt, demo::Colour::deepBlue, {1.5}};
    auto text = brimlark::json::dumpCompact(brimlark::json::encodeValue(item));
    // Keys come out in alphabetical order, not in the order of the put calls: colour is put third
    // and printed first.
    EXPECT_EQ(text, R"({"colour":"deep-blue","name":"a","weights":[1.5]})");
    EXPECT_EQ(brimlark::json::parse<Item>(text), item);
}

TEST(Json, DecodeRules) {
    struct Case {
        const char* json;
        bool decodes;
        std::optional<int> count;
    };
    const Case cases[] = {
        {R"({"name":"a","colour":"red","weights":[]})", true, std::nullopt},
        {R"({"name":"a","colour":"red","weights":[],"count":null})", true, std::nullopt},  // null = absent
        {R"({"name":"a","colour":"red","weights":[],"count":3,"extra":{}})", true, 3},     // unknown key ignored
        {R"({"name":"a","colour":"red","weights":[],"count":3.0})", true, 3},              // integral float
        {R"({"colour":"red","weights":[]})", false, std::nullopt},                         // missing required
        {R"({"name":null,"colour":"red","weights":[]})", false, std::nullopt},             // null required
        {R"({"name":1,"colour":"red","weights":[]})", false, std::nullopt},                // mistyped required
        {R"({"name":"a","colour":"Red","weights":[]})", false, std::nullopt},              // enum text is exact
        {R"({"name":"a","colour":"red","weights":[],"count":"3"})", false, std::nullopt},  // mistyped optional
        {R"({"name":"a","colour":"red","weights":[],"count":3.5})", false, std::nullopt},  // not an integer
        {R"({"name":"a","colour":"red","weights":[],"count":9999999999})", false, std::nullopt},  // out of range
        {R"({"name":"a","colour":"red","weights":[true]})", false, std::nullopt},          // bool is not a number
        {R"(["name"])", false, std::nullopt},
        {R"({"name":"a",)", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.decodes) {
            auto item = brimlark::json::parse<Item>(c.json);
            EXPECT_EQ(item.count, c.count);
        } else {
            EXPECT_THROW(brimlark::json::parse<Item>(c.json), DecodeError);
        }
    }
}

TEST(Json, NonFiniteNumbersRefuseToEncode) {
    // The NaN sits inside the weights, so encodeValue has to look at the elements of a list too.
    Item item{"a", 1, demo::Colour::red, {std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(brimlark::json::encodeValue(item), EncodeError);
    // This tree is built directly, without encodeValue, so both dump functions have to refuse the
    // infinity themselves.
    brimlark::json::Json raw = {{"x", std::numeric_limits<double>::infinity()}};
    EXPECT_THROW(brimlark::json::dumpCompact(raw), EncodeError);
    EXPECT_THROW(brimlark::json::dumpPretty(raw), EncodeError);
}

// Printing, copying and decoding walk a tree recursively: outside text nested millions
// deep must be refused before any of that, and a tree built deeper is refused when written.
TEST(Json, NestingDeeperThanTheLimitIsRefused) {
    using brimlark::json::kMaxDepth;
    // Arrays and objects in turn, `depth` deep, around `inside`.
    const auto nested = [](int depth, const std::string& inside = "0") {
        std::string text;
        // Even levels open an array and odd ones an object, so a depth of 3 gives [{"k":[0]}].
        for (int i = 0; i < depth; ++i) text += i % 2 ? "{\"k\":" : "[";
        text += inside;
        // The test reads i before lowering it, so the body runs from depth - 1 down to 0 and
        // closes the innermost level first.
        for (int i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
        return text;
    };
    // Far more brackets than the limit allows, so counting those inside a string would refuse a
    // valid text.
    const std::string brackets(1000, '[');
    // In the last case the string holds one backslash and ends there, so the arrays after it
    // count: the outer one and kMaxDepth more make one too many.
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"at the limit", nested(kMaxDepth), true},
        {"one deeper", nested(kMaxDepth + 1), false},
        {"two million deep", nested(2'000'000), false},
        {"brackets inside a string", nested(kMaxDepth, "\"" + brackets + "\""), true},
        {"after an escaped quote", nested(kMaxDepth, "\"\\\"" + brackets + "\""), true},
        {"after an escaped backslash", "[\"\\\\\"," + nested(kMaxDepth) + "]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same refusal is checked in both forms: an empty optional here, a DecodeError from
        // parseDocument below.
        EXPECT_EQ(brimlark::json::tryParseDocument(c.text).has_value(), c.parses);
        if (c.parses) continue;
        try {
            brimlark::json::parseDocument(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const DecodeError& error) {
            // The number is written out here while the inputs follow kMaxDepth, so a change to the
            // limit needs this text changed as well.
            EXPECT_NE(std::string(error.what()).find("deeper than 128 levels"), std::string::npos) << error.what();
        }
    }

    brimlark::json::Json tree = 0;
    // Starting from a bare number at depth 0, each pass wraps the tree in one more array, which
    // ends exactly at the limit.
    for (int i = 0; i < kMaxDepth; ++i) tree = brimlark::json::Json::array({std::move(tree)});
    EXPECT_NO_THROW(brimlark::json::dumpCompact(tree));
    tree = brimlark::json::Json::array({std::move(tree)});
    EXPECT_THROW(brimlark::json::dumpCompact(tree), EncodeError);
    EXPECT_THROW(brimlark::json::dumpPretty(tree), EncodeError);
}
