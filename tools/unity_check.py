#!/usr/bin/env python3
"""Finds the files that cannot share a unity batch with the rest of their target.

A unity batch compiles several files as one translation unit, so what one file keeps to itself
becomes visible to the files after it: two anonymous-namespace or static helpers of the same name
turn into a redefinition or, for functions of different parameters, into one overload set that
quietly calls the other file's helper. Likewise a `using namespace` at namespace scope and a macro
still defined at a file's end reach into the next file.

The batches are read from CMake's unity sources in a build tree (`<target>.dir/Unity/unity_*`),
which list the files of each target that are batched (those marked SKIP_UNITY_BUILD_INCLUSION are
absent). For every target the file-local names of all its batched files are compared, not just those
of one batch, since adding a file moves the others between batches. Reported, per target:

- a name declared file-locally (anonymous namespace, `static` at namespace scope, a `const` or
  `constexpr` variable, a type defined in a source file, an alias or using-declaration that differs)
  in one file and declared at the same namespace scope in another;
- a `using namespace` at namespace scope (the literal-operator namespaces aside);
- a macro defined and not undefined by the file's end (textual includes such as X-macro `.def` and
  `.inc` files are followed).

Exit status 1 when anything is reported; the fix is to list one file of each pair in
cmake/UnityAlone.cmake or to rename.

Usage: unity_check.py <build dir> [--root <source dir>]
"""
import argparse
import os
import re
import sys
from collections import defaultdict

KEYWORDS = {
    "alignas", "alignof", "asm", "auto", "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
    "char32_t", "class", "co_await", "co_return", "co_yield", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline",
    "int", "long", "mutable", "namespace", "new", "noexcept", "nullptr", "operator", "private", "protected",
    "public", "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "final", "override", "__attribute__", "__extension__", "__thread", "_Thread_local",
    "_Static_assert", "restrict", "__restrict", "__restrict__",
}
CLASS_KEYS = {"class", "struct", "union", "enum"}
BODY_TAILS = {")", "{}", "const", "noexcept", "override", "final", "mutable", "try", "&", "&&", "volatile"}
LITERAL_NAMESPACES = re.compile(r"^(::)?std::(literals(::\w+)?|\w+_literals|chrono::literals)$")
IDENT = re.compile(r"[A-Za-z_]\w*")
MACRO_NAME = re.compile(r"^[A-Z][A-Z0-9_]*$")


# ---------------------------------------------------------------------------------------------
# Scanning: tokens outside comments, strings and directives; directives kept in order.

TOKEN = re.compile(r"""
    (?P<nl>\n)
  | (?P<ws>(?:[ \t\r\f\v]|\\\n)+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\ \n]{0,16})\()
  | (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<num>\.?\d(?:[eEpP][+-]|'(?=\w)|[\w.])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<punct><<=|>>=|\.\.\.|->\*|<=>|::|->|\+\+|--|<<|&&|\|\||==|!=|<=|>=|[-+*/%&|^]=|\.\*|\#\#|.)
""", re.X | re.S)
_scanned = {}


def scan(text):
    """(tokens, directives): tokens as (text, line), strings and numbers as placeholders;
    directives as (text, line, index of the next token). `>>` comes as two `>`, so template
    argument lists close."""
    tokens, directives = [], []
    pos, n, line = 0, len(text), 1
    at_line_start = True
    directive = None  # (parts, line) while inside one
    while pos < n:
        m = TOKEN.match(text, pos)
        kind, value = m.lastgroup, m.group(0)
        if kind == "delim":
            kind = "raw"
        pos = m.end()
        if kind == "raw":
            end = text.find(")" + m.group("delim") + '"', pos)
            end = n if end < 0 else end + len(m.group("delim")) + 2
            value = text[m.start():end]
            pos = end
        line_before = line
        line += value.count("\n")
        if kind == "nl":
            if directive is not None:
                directives.append(("".join(directive[0]).strip(), directive[1], len(tokens)))
                directive = None
            at_line_start = True
            continue
        if directive is not None:
            directive[0].append(" " if kind in ("ws", "comment") else value)
            continue
        if kind in ("ws", "comment"):
            continue
        if kind == "punct" and value == "#" and at_line_start:
            directive = ([], line_before)
            continue
        at_line_start = False
        if kind in ("raw", "str"):
            value = '""'
        elif kind == "chr":
            value = "''"
        elif kind == "num":
            value = "0"
        tokens.append((value, line_before))
    if directive is not None:
        directives.append(("".join(directive[0]).strip(), directive[1], len(tokens)))
    return tokens, directives


def scan_file(path):
    if path not in _scanned:
        with open(path, encoding="utf-8", errors="replace") as f:
            _scanned[path] = scan(f.read())
    return _scanned[path]


# ---------------------------------------------------------------------------------------------
# Macros: defined and not undefined by a file's end, following textual (unguarded) includes.

def is_guarded(text):
    if re.search(r"^\s*#\s*pragma\s+once", text, re.M):
        return True
    m = re.search(r"^\s*#\s*ifndef\s+(\w+)\s*\n\s*#\s*define\s+(\w+)", text, re.M)
    return bool(m and m.group(1) == m.group(2))


def leaked_macros(path, root):
    defined = {}
    open_files = []  # the include chain, against a file that includes itself

    def walk(file):
        if file in open_files:
            return
        open_files.append(file)
        _, directives = scan_file(file)
        for d, line, _ in directives:
            m = re.match(r"(define|undef|include)\s*(.*)", d)
            if not m:
                continue
            what, rest = m.groups()
            if what == "define":
                name = IDENT.match(rest)
                if name:
                    defined[name.group(0)] = (os.path.relpath(file, root), line)
            elif what == "undef":
                name = IDENT.match(rest)
                if name:
                    defined.pop(name.group(0), None)
            else:
                q = re.match(r'"([^"]+)"', rest)
                if not q:
                    continue
                for base in (os.path.dirname(file), root):
                    candidate = os.path.normpath(os.path.join(base, q.group(1)))
                    if os.path.isfile(candidate):
                        with open(candidate, encoding="utf-8", errors="replace") as f:
                            if not is_guarded(f.read()):
                                walk(candidate)
                        break
        open_files.pop()

    walk(path)
    return defined


# ---------------------------------------------------------------------------------------------
# Declarations at namespace scope.

class Entry:
    """One name a file declares at namespace scope."""

    def __init__(self, namespace, name, kind, line, local, text=None):
        self.namespace = namespace  # tuple of named namespaces, anonymous ones left out
        self.name = name
        self.kind = kind  # function, variable, type, enumerator, alias, using
        self.line = line
        self.local = local  # visible only to its own file when compiled alone
        self.text = text  # for aliases and using-declarations: what they stand for

    @property
    def key(self):
        return self.namespace, self.name

    def where(self):
        return "::".join(self.namespace + (self.name,))


def skip_balanced(tokens, i, open_, close):
    """Index past the bracket that closes tokens[i] (an `open_`)."""
    depth = 0
    while i < len(tokens):
        t = tokens[i][0]
        if t == open_:
            depth += 1
        elif t == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def strip_prefixes(stmt):
    """The statement without template headers, attributes and alignas."""
    out, i = [], 0
    while i < len(stmt):
        t = stmt[i]
        if t == "template" and i + 1 < len(stmt) and stmt[i + 1] == "<":
            depth, i = 0, i + 1
            while i < len(stmt):
                if stmt[i] == "<":
                    depth += 1
                elif stmt[i] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
            continue
        if t == "[" and i + 1 < len(stmt) and stmt[i + 1] == "[":
            depth = 0
            while i < len(stmt):
                depth += {"[": 1, "]": -1}.get(stmt[i], 0)
                i += 1
                if depth == 0:
                    break
            continue
        if t in ("__attribute__", "alignas", "__declspec") and i + 1 < len(stmt) and stmt[i + 1] == "(":
            depth = 0
            i += 1
            while i < len(stmt):
                depth += {"(": 1, ")": -1}.get(stmt[i], 0)
                i += 1
                if depth == 0:
                    break
            continue
        out.append(t)
        i += 1
    return out


def top_level(stmt):
    """(index, token) of the tokens outside (), [] and, before any `=`, outside template
    arguments; an opening ( or [ at that level is given too."""
    depth = angle = 0
    seen_equals = False
    for k, t in enumerate(stmt):
        if t in ("(", "["):
            if depth == 0 and angle == 0:
                yield k, t
            depth += 1
            continue
        if t in (")", "]"):
            depth -= 1
            continue
        if depth:
            continue
        if not seen_equals:
            if t == "<" and k > 0 and (IDENT.fullmatch(stmt[k - 1]) or stmt[k - 1] == ">") and stmt[k - 1] != "operator":
                angle += 1
                continue
            if t == ">" and angle:
                angle -= 1
                continue
        if angle:
            continue
        if t == "=":
            seen_equals = True
        yield k, t


def ident(t):
    return IDENT.fullmatch(t) is not None and t not in KEYWORDS


class Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.entries = []
        self.directives = []  # using namespace, as (namespace, text, line)
        self.stack = []  # ("ns", (names...)), () for an anonymous one, or ("extern", ())

    def namespace(self):
        return tuple(part for kind, names in self.stack if kind == "ns" for part in names)

    def anonymous(self):
        return any(kind == "ns" and not names for kind, names in self.stack)

    def run(self):
        toks, i = self.tokens, 0
        while i < len(toks):
            t = toks[i][0]
            if t == "}":
                if self.stack:
                    self.stack.pop()
                i += 1
                continue
            if t == ";":
                i += 1
                continue
            i = self.statement(i)
        return self

    def statement(self, i):
        toks = self.tokens
        stmt, depth = [], 0
        body = None
        start = i
        while i < len(toks):
            t = toks[i][0]
            if t in ("(", "["):
                depth += 1
            elif t in (")", "]"):
                depth -= 1
            elif depth == 0 and t == ";":
                i += 1
                break
            elif depth == 0 and t == "}":
                break  # a statement cut short by a macro; the brace is the enclosing scope's
            elif depth == 0 and t == "{":
                lead = strip_prefixes(stmt)
                if lead[:1] == ["namespace"] or lead[:2] == ["inline", "namespace"]:
                    names = "".join(lead[lead.index("namespace") + 1:]).split("::")
                    self.stack.append(("ns", tuple(n for n in names if n and n != "inline")))
                    return i + 1
                if lead[:1] == ["extern"] and len(lead) == 2 and lead[1] == '""':
                    self.stack.append(("extern", ()))
                    return i + 1
                kind = self.brace_kind(lead)
                end = skip_balanced(toks, i, "{", "}")
                if kind == "body":
                    self.declare(stmt, toks[start][1], function_body=True)
                    return end
                if kind == "class":
                    body = toks[i + 1:end - 1]
                stmt.append("{}")
                i = end
                continue
            stmt.append(t)
            i += 1
            # A macro call standing alone (no semicolon follows it) ends its statement.
            if (depth == 0 and t == ")" and MACRO_NAME.match(stmt[0]) and len(stmt) >= 3 and stmt[1] == "("
                    and skip_balanced([(s, 0) for s in stmt], 1, "(", ")") == len(stmt)
                    and i < len(toks) and toks[i][0] not in (";", "{")):
                return i
        if stmt:
            self.declare(stmt, toks[start][1], class_body=body)
        return i

    @staticmethod
    def brace_kind(lead):
        top_tokens = [t for _, t in top_level(lead)]
        if "=" in top_tokens:
            return "init"
        if "(" not in top_tokens and any(t in CLASS_KEYS for t in top_tokens):
            return "class"
        if "(" in top_tokens and lead and (lead[-1] in BODY_TAILS or "->" in top_tokens or "requires" in lead):
            return "body"
        return "init"  # `T name{...}`, parentheses inside its template arguments or none

    def declare(self, stmt, line, function_body=False, class_body=None):
        lead = strip_prefixes(stmt)
        if not lead:
            return
        ns, anon = self.namespace(), self.anonymous()
        head = lead[0]
        if head in ("static_assert", "_Static_assert", "friend", "template"):
            return  # assertions and explicit instantiations declare nothing
        if head == "using":
            if len(lead) > 1 and lead[1] == "namespace":
                target = "".join(lead[2:])
                if not LITERAL_NAMESPACES.match(target):
                    self.directives.append((ns, target, line))
                return
            if "=" in lead:
                name = lead[1]
                self.entries.append(Entry(ns, name, "alias", line, True, " ".join(lead[lead.index("=") + 1:])))
                return
            name = lead[-1]
            if ident(name):
                self.entries.append(Entry(ns, name, "using", line, True, " ".join(lead[1:])))
            return
        if head == "namespace":
            return  # namespace alias: redeclaring one is allowed, a different target fails loudly
        if head == "typedef":
            names = [t for _, t in top_level(lead) if ident(t)]
            if names:
                self.entries.append(Entry(ns, names[-1], "alias", line, True, " ".join(lead[1:-1])))
            return
        if head == "extern" and len(lead) > 1 and lead[1] in ('""', "template"):
            if lead[1] == "template":
                return
            lead = lead[2:]
            if not lead:
                return
        tops = list(top_level(lead))
        top_tokens = [t for _, t in tops]
        storage_static = "static" in top_tokens[:top_tokens.index("=")] if "=" in top_tokens else "static" in top_tokens
        is_extern = "extern" in top_tokens
        # A class, struct, union or enum defined here.
        if class_body is not None:
            key = next(k for k, t in tops if t in CLASS_KEYS)
            names = [t for t in lead[key + 1:lead.index("{}")] if ident(t)]
            scoped = lead[key] == "enum" and key + 1 < len(lead) and lead[key + 1] in ("class", "struct")
            if names:
                # `class X final : Base` or `enum E : int`: the name comes before the colon.
                colon = lead.index(":", key) if ":" in lead[key:lead.index("{}")] else lead.index("{}")
                named = [k for k in range(key + 1, colon) if ident(lead[k]) and not MACRO_NAME.match(lead[k])] or \
                        [k for k in range(key + 1, colon) if ident(lead[k])]
                # `struct Outer::Inner {`: a member class defined out of its class.
                if named and lead[named[-1] - 1] != "::":
                    named = [lead[named[-1]]]
                else:
                    named = []
                if named:
                    self.entries.append(Entry(ns, named[-1], "type", line, True))
            if lead[key] == "enum" and not scoped:
                for k, (t, l) in enumerate(class_body):
                    if ident(t) and (k == 0 or class_body[k - 1][0] == ","):
                        depth = 0
                        for tt, _ in class_body[:k]:
                            depth += {"(": 1, "{": 1, ")": -1, "}": -1}.get(tt, 0)
                        if depth == 0:
                            self.entries.append(Entry(ns, t, "enumerator", l, True))
            after = lead[lead.index("{}") + 1:]
            declarators = [t for _, t in top_level(after) if ident(t)]
            if declarators:
                self.entries.append(Entry(ns, declarators[0], "variable", line, anon or storage_static or not is_extern))
            return
        if lead[0] in CLASS_KEYS and "(" not in top_tokens and "=" not in top_tokens:
            return  # a forward declaration
        # Function: an unqualified name right before the first top-level parenthesis.
        paren = next((k for k, t in tops if t == "("), None)
        equals = next((k for k, t in tops if t == "="), None)
        if paren is not None and (equals is None or paren < equals) and paren > 0:
            name = lead[paren - 1]
            qualified = paren >= 2 and lead[paren - 2] == "::"
            if not ident(name) or qualified or (paren >= 2 and lead[paren - 2] in ("operator", "~")):
                return
            if MACRO_NAME.match(name):
                return  # a macro call (TEST, INSTANTIATE_TEST_SUITE_P, Q_DECLARE_METATYPE ...)
            if paren == 1 and not function_body:
                return  # a call at namespace scope, a macro's doing
            self.entries.append(Entry(ns, name, "function", line, anon or storage_static))
            return
        # Variable: the name before its initialiser, bounds or end.
        stop = next((k for k, t in tops if t in ("=", "{}", "[", ":")), len(lead))
        names = [k for k, _ in tops if k < stop and ident(lead[k])]
        if not names or names[-1] == 0:
            return  # a lone word: an object-like macro's doing
        k = names[-1]
        name = lead[k]
        if k >= 2 and lead[k - 1] == "::":
            return  # a static data member defined out of its class
        const_object = ("constexpr" in lead[:k] or "constinit" in lead[:k]
                        or ("const" in lead[:k] and (lead[k - 1] == "const" or not any(t in ("*", "&", "&&") for t in lead[:k]))))
        local = anon or storage_static or (const_object and not is_extern and "inline" not in lead[:k])
        self.entries.append(Entry(ns, name, "variable", line, local))


def analyse(path):
    tokens, _ = scan_file(path)
    parser = Parser(tokens).run()
    return parser.entries, parser.directives


# ---------------------------------------------------------------------------------------------
# Targets and their batches.

def batches(build):
    """{group: [files]}: a group is a target and language (C and C++ are batched apart)."""
    groups = defaultdict(list)
    for dirpath, _, filenames in os.walk(build):
        if os.path.basename(dirpath) != "Unity":
            continue
        target_dir = os.path.basename(os.path.dirname(dirpath))
        if not target_dir.endswith(".dir"):
            continue
        target = target_dir[:-4]
        for name in sorted(filenames):
            m = re.match(r"unity_\d+_(c|cxx)\.(c|cxx)$", name)
            if not m:
                continue
            group = target if m.group(1) == "cxx" else target + " (C)"
            with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                for line in f:
                    inc = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if inc and inc.group(1) not in groups[group]:
                        groups[group].append(inc.group(1))
    return groups


def check(groups, root, out):
    problems = 0
    cache = {}
    for group in sorted(groups):
        # A generated file not made yet is left out; the check runs after the build in CI.
        files = [f for f in groups[group] if os.path.isfile(f)]
        if len(files) < 2:
            continue
        for f in files:
            if f not in cache:
                cache[f] = analyse(f)
        rel = {f: os.path.relpath(f, root) for f in files}
        by_key = defaultdict(list)
        for f in files:
            for e in cache[f][0]:
                by_key[e.key].append((f, e))
        for key in sorted(by_key, key=lambda k: (k[0], k[1])):
            found = by_key[key]
            owners = {f for f, _ in found}
            if len(owners) < 2 or not any(e.local for _, e in found):
                continue
            if all(e.kind in ("alias", "using") for _, e in found) and len({e.text for _, e in found}) == 1:
                continue
            places = ", ".join(f"{rel[f]}:{e.line} ({'file-local ' if e.local else ''}{e.kind})"
                               for f, e in sorted(found, key=lambda x: (rel[x[0]], x[1].line)))
            out.append(f"{group}: {found[0][1].where()} in {places}")
            problems += 1
        for f in files:
            for ns, target, line in cache[f][1]:
                where = "::".join(ns) or "global namespace"
                out.append(f"{group}: {rel[f]}:{line} leaves `using namespace {target};` in force ({where})")
                problems += 1
            for name, (file, line) in sorted(leaked_macros(f, root).items()):
                out.append(f"{group}: {rel[f]} leaves macro {name} defined ({file}:{line})")
                problems += 1
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="a configured build tree")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source tree (default: this script's)")
    args = parser.parse_args()
    groups = batches(args.build)
    if not groups:
        print(f"unity_check: no unity batches under {args.build}", file=sys.stderr)
        return 1
    out = []
    problems = check(groups, os.path.abspath(args.root), out)
    for line in out:
        print(line)
    if problems:
        print(f"unity_check: {problems} problem(s); keep one file of each out of the batches "
              "(cmake/UnityAlone.cmake) or rename", file=sys.stderr)
        return 1
    print(f"unity_check: {sum(len(f) for f in groups.values())} batched files in {len(groups)} targets, no clashes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
