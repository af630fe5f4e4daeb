// The two text renderings of wire values; they differ on purpose.
//
// debug_text is the core's rendering, used inside detail texts:
//   Rejected { detail: "x" }   ClipTooLong { max_seconds: 300 }   KeyboardAssist   Some(3)   [1, 2]
// description is the application's rendering of a value (its error descriptions):
//   TavikImeCore.ServiceError.RateLimited(retryAfterSeconds: 30)
//   TavikImeCore.ServiceError.ConsentRequired(scope: TavikImeCore.ConsentScope.speechTranscribe)
// Field and case names are those of the side whose types are rendered.
#pragma once

#include "base/wire/codec.h"
#include "base/wire/reflect.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavik::wire {

enum class RenderStyle { Debug, Description };

// Quoted string literals in each style's escaping.
void append_quoted(std::string& out, std::string_view text, RenderStyle style);
// `single` tells that v was a float before widening to double, which the parameter type alone can
// no longer show.
void append_float(std::string& out, double v, bool single, RenderStyle style);

// Declared ahead because render_fields and render call each other.
template <class T>
void render(std::string& out, const T& v, RenderStyle style, std::string_view module);

namespace detail {

// Writes the fields in reflection order, each value through render in the same style. A type with
// no fields writes nothing, not even brackets, so such an enum case shows as its bare name.
template <class T>
void render_fields(std::string& out, const T& v, RenderStyle style, std::string_view module) {
    if (T::tavik_field_count_ == 0) return;
    const bool debug = style == RenderStyle::Debug;
    out += debug ? " { " : "(";
    bool first = true;
    for_each_field(v, [&](std::string_view name, const auto& f) {
        if (!first) out += ", ";
        first = false;
        out += display_name(name);
        out += ": ";
        render(out, f, style, module);
        return true;
    });
    out += debug ? " }" : ")";
}

// The type is appended exactly as given. An empty type leaves "M." for module "M", ready for a
// name the caller appends itself.
inline void append_qualified(std::string& out, std::string_view module, std::string_view type) {
    out += module;
    out += '.';
    out += type;
}

}  // namespace detail

// Picks one branch at compile time from the exact type T. The order of the tests matters: the
// specific types must come before the broader ones that would also accept them, and the last
// branch takes whatever is left.
template <class T>
void render(std::string& out, const T& v, RenderStyle style, std::string_view module) {
    const bool debug = style == RenderStyle::Debug;
    // Must precede the integral branch: bool is an integral type and would otherwise print as 1 or
    // 0.
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        append_float(out, v, std::is_same_v<T, float>, style);
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_quoted(out, v, style);
    } else if constexpr (std::is_same_v<T, Handle>) {
        out += std::to_string(v.value);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        // Has its own branch ahead of the sequence one because the styles differ: the bytes 1 and
        // 2 give [1, 2] in Debug but "2 bytes" in Description.
        if (debug) {
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i) out += ", ";
                out += std::to_string(v[i]);
            }
            out += ']';
        } else {
            out += std::to_string(v.size());
            out += " bytes";
        }
    } else if constexpr (Record<T>) {
        if (!debug) detail::append_qualified(out, module, "");
        out += display_name(T::tavik_name_);
        detail::render_fields(out, v, style, module);
    } else if constexpr (DataEnum<T>) {
        // Only the active case is rendered. Debug gives just the case name and fields, while
        // Description puts the module and the enum's name in front.
        std::visit([&](const auto& c) {
            using C = std::remove_cvref_t<decltype(c)>;
            if (!debug) {
                detail::append_qualified(out, module, T::tavik_name_);
                out += '.';
            }
            out += display_name(C::tavik_name_);
            detail::render_fields(out, c, style, module);
        }, v.value);
    } else if constexpr (PlainEnum<T>) {
        if (!debug) {
            detail::append_qualified(out, module, type_name<T>());
            out += '.';
        }
        out += display_name(case_name(v));
    } else if constexpr (requires { v.has_value(); *v; }) {
        // Recognised by shape, through has_value and dereference, not by naming std::optional. The
        // inner value keeps style and module, so 1.5 becomes Some(1.5) or Optional(1.5).
        if (!v) {
            out += debug ? "None" : "nil";
            return;
        }
        out += debug ? "Some(" : "Optional(";
        render(out, *v, style, module);
        out += ')';
    } else {
        // Any remaining type must work in a range-based for, or the template does not compile. An
        // empty sequence gives [].
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            render(out, e, style, module);
        }
        out += ']';
    }
}

// The core's rendering.
template <class T>
std::string debug_text(const T& v) {
    std::string out;
    // The module can stay empty because it is written only in the Description style.
    render(out, v, RenderStyle::Debug, {});
    return out;
}

// The application's rendering, qualified by `module`.
template <class T>
std::string description(const T& v, std::string_view module) {
    std::string out;
    render(out, v, RenderStyle::Description, module);
    return out;
}

}  // namespace tavik::wire
