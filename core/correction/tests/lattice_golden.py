#!/usr/bin/env python3
"""Independent reference for the lattice tests: the tiny lexicon of lattice_test.cpp, the touches of a
word typed on the key centres of the default letter grid, the lattice search column by column and the
sentence collection, in 32-bit floating point (every operation rounded to f32 as the decoder does).

Usage: lattice_golden.py [typed]   (default "nihao"); prints every collected sentence, best first.
"""
import math
import struct
import sys

NEG_INF = float("-inf")


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def cost(c):
    return f32(-f32(float(c)) / 1000.0)


# ---- the lexicon (as lattice_test.cpp writes it) ----
SYLLABLES = ["ni", "hao", "zhong", "guo", "wo", "men"]
START = (0, 0)
END = (0, 0)
WORDS = {"你": (3000, 500), "好": (3500, 400), "你好": (4000, 300), "中国": (4500, 200), "我们": (3800, 300)}
ENTRIES = [("你", 800, ["ni"]), ("好", 600, ["hao"]), ("你好", 200, ["ni", "hao"]), ("中国", 100, ["zhong", "guo"]),
           ("我们", 150, ["wo", "men"])]
BIGRAMS = [("<s>", "你好", 1500), ("你", "好", 2500), ("你好", "</s>", 900), ("<s>", "我们", 1800), ("我们", "</s>", 1200)]

word_texts = ["", "\x01"] + sorted(WORDS, key=lambda w: w.encode())
word_id = {w: i for i, w in enumerate(word_texts)}
word_id["<s>"] = 0
word_id["</s>"] = 1
unigram = [START[0], END[0]] + [WORDS[w][0] for w in word_texts[2:]]
backoff = [START[1], END[1]] + [WORDS[w][1] for w in word_texts[2:]]
entries = sorted(((([SYLLABLES.index(s) for s in syls]), word_id[w], c) for w, c, syls in ENTRIES), key=lambda e: e[0])
bigram_table = {(word_id[a], word_id[b]): c for a, b, c in BIGRAMS}


def bigram(prev, nxt):
    if (prev, nxt) in bigram_table:
        return cost(bigram_table[(prev, nxt)])
    return add(cost(backoff[prev]), cost(unigram[nxt]))


def uni(w):
    return f32(-f32(float(unigram[w])) / 1000.0)


# ---- the letter trie ----
nodes = [dict()]
terminal = [None]
prefix = [[]]
parents = [(0, "")]
for sid, spelling in enumerate(SYLLABLES):
    node = 0
    for ch in spelling:
        prefix[node].append(sid)
        if ch not in nodes[node]:
            nodes.append(dict())
            terminal.append(None)
            prefix.append([])
            parents.append((node, ch))
            nodes[node][ch] = len(nodes) - 1
        node = nodes[node][ch]
    prefix[node].append(sid)
    terminal[node] = sid


def path_letters(node):
    out = []
    while node:
        p, ch = parents[node]
        out.append(ch)
        node = p
    return "".join(reversed(out))


# ---- observations: key centres, spread 0.4, alternatives within 7.0 of the best ----
def grid():
    keys = []
    for r, (row, x0) in enumerate((("qwertyuiop", 0.5), ("asdfghjkl", 1.0), ("zxcvbnm", 2.0))):
        for i, ch in enumerate(row):
            keys.append((ch, x0 + i, 0.675 + r * 1.35, 1.0, 1.35))
    return keys


def log_probs(x, y, sx, sy):
    out = []
    for ch, cx, cy, w, h in grid():
        dx = (x - cx) / (w * sx)
        dy = (y - cy) / (h * sy)
        out.append((ch, -0.5 * (dx * dx + dy * dy)))
    m = max(l for _, l in out)
    s = sum(math.exp(l - m) for _, l in out)
    ls = math.log(s)
    out = [(ch, (l - m) - ls) for ch, l in out]
    out.sort(key=lambda p: -p[1])  # stable: equal values keep layout order
    return out


def observation(ch):
    key = next(k for k in grid() if k[0] == ch)
    probs = log_probs(key[1], key[2], 0.4, 0.4)
    t = probs[0][1] - 7.0
    return [(c, f32(p)) for c, p in probs if p >= t]


# ---- the search ----
KEY_W, OMIT, EXTRA, SWAP, TOKEN_BEAM, BEAM = 1.0, 3.5, 5.0, 4.0, 10.0, 25.0
BIGRAM_W, START_W, END_W, COMPLETION = 0.6, 0.0, 1.0, 1.0
EDIT_LIMIT, TOKEN_LIMIT, SYL_LIMIT, OPEN_LIMIT, EDGE_LIMIT, STATE_LIMIT, PER_READING = 1, 24, 24, 60, 120, 24, 12


def stable_sort(items, key):
    return sorted(items, key=key)  # Python's sort is stable


def dedupe(items, same):
    out = []
    for it in items:
        if out and same(out[-1], it):
            continue
        out.append(it)
    return out


class Column:
    def __init__(self):
        self.groups = []  # (start, [(score, node, edits)])
        self.opens = []   # dict(syls, start, lo, hi, depth, score)
        self.edges = []   # dict(syls, start, word, score, evidence, partial)
        self.states = []  # (back, score, word)
        self.best = 0.0

    def best_state(self):
        return self.states[0][1] if self.states else NEG_INF


def child(node, ch):
    return nodes[node].get(ch, 0)


def first_longer(lo, hi, depth):
    while lo < hi and len(entries[lo][0]) <= depth:
        lo += 1
    return lo


def narrow(lo, hi, depth, syl):
    a = first_longer(lo, hi, depth)
    ids = [i for i in range(a, hi) if entries[i][0][depth] == syl]
    if not ids:
        return (0, 0)
    return (ids[0], ids[-1] + 1)


def search(columns, observations):
    n = len(columns)
    t = n - 1
    obs = observations[t]
    l1 = [(n - 1, [(0.0, 0, 0)])] + list(columns[n - 1].groups)
    l2 = [(n - 2, [(0.0, 0, 0)])] + list(columns[n - 2].groups) if n >= 2 else []
    starts = sorted({g[0] for g in l1 + l2})
    col = Column()
    syl_edges = []
    for s in starts:
        toks = []
        g1 = next((g for g in l1 if g[0] == s), None)
        if g1:
            for score, node, edits in g1[1]:
                for c, p in obs:
                    m = child(node, c)
                    if m:
                        toks.append((add(score, mul(KEY_W, p)), m, edits))
                    if edits < EDIT_LIMIT:
                        for l in "abcdefghijklmnopqrstuvwxyz":
                            mid = child(node, l)
                            if mid and child(mid, c):
                                toks.append((sub(add(score, mul(KEY_W, p)), OMIT), child(mid, c), edits + 1))
                if edits < EDIT_LIMIT and node != 0:
                    toks.append((sub(score, EXTRA), node, edits + 1))
        g2 = next((g for g in l2 if g[0] == s), None)
        if g2:
            for score, node, edits in g2[1]:
                if edits >= EDIT_LIMIT:
                    continue
                for c1, p1 in obs:
                    for c2, p2 in observations[t - 1]:
                        if c1 == c2:
                            continue
                        a = child(node, c1)
                        b = child(a, c2) if a else 0
                        if b:
                            toks.append((sub(add(score, mul(KEY_W, add(p1, p2))), SWAP), b, edits + 1))
        if len(toks) >= 2:
            toks = stable_sort(toks, key=lambda k: (k[1], k[2], -k[0]))
            toks = dedupe(toks, lambda a, b: a[1] == b[1] and a[2] == b[2])
        if toks:
            best = max(k[0] for k in toks)
            toks = [k for k in toks if not k[0] < sub(best, TOKEN_BEAM)]
        toks = stable_sort(toks, key=lambda k: -k[0])[:TOKEN_LIMIT]
        done = []
        for score, node, edits in toks:
            if terminal[node] is not None:
                done.append((terminal[node], score))
            if edits < EDIT_LIMIT:
                for l in "abcdefghijklmnopqrstuvwxyz":
                    m = child(node, l)
                    if m and terminal[m] is not None:
                        done.append((terminal[m], sub(score, OMIT)))
        done = dedupe(stable_sort(done, key=lambda d: (d[0], -d[1])), lambda a, b: a[0] == b[0])
        syl_edges += [(s, score, syl) for syl, score in done]
        toks = [k for k in toks if nodes[k[1]] or k[2] < EDIT_LIMIT]
        if toks and n - s < 8:
            col.groups.append((s, toks))
    # stage 2
    totals = [(add(e[1], columns[e[0]].best), e) for e in syl_edges]
    if totals:
        largest = max(x[0] for x in totals)
        totals = [x for x in totals if not x[0] < sub(largest, BEAM)]
    if len(totals) > SYL_LIMIT:
        totals = stable_sort(totals, key=lambda x: -x[0])[:SYL_LIMIT]
    syl_edges = [x[1] for x in totals]
    if col.groups:
        top = max(add(g[1][0][0], columns[g[0]].best) for g in col.groups)
        col.groups = [(s, [k for k in toks if not add(k[0], columns[s].best) < sub(top, BEAM)]) for s, toks in col.groups]
        col.groups = [g for g in col.groups if g[1]]
    # stage 3
    running = NEG_INF
    for start, escore, syl in syl_edges:
        opens = [dict(syls=[], start=start, lo=0, hi=len(entries), depth=0, score=0.0)] + list(columns[start].opens)
        for o in opens:
            if len(o["syls"]) >= 8:
                continue
            lb, ub = narrow(o["lo"], o["hi"], o["depth"], syl)
            if lb >= ub:
                continue
            ext = dict(syls=o["syls"] + [syl], start=o["start"], lo=lb, hi=ub, depth=o["depth"] + 1,
                       score=add(o["score"], escore))
            end = first_longer(lb, ub, ext["depth"])
            base = columns[o["start"]].best_state()
            for i in range(lb, min(end, lb + PER_READING)):
                w = entries[i][1]
                rs = cost(entries[i][2])
                total = sub(add(add(base, ext["score"]), rs), f32(f32(float(unigram[w])) / 1000.0))
                if total < sub(running, BEAM):
                    continue
                running = max(running, total)
                col.edges.append(dict(syls=ext["syls"], start=o["start"], word=w, score=add(ext["score"], rs),
                                      evidence=ext["score"], partial=0))
            col.opens.append(ext)
    if len(col.opens) >= 2:
        col.opens = stable_sort(col.opens, key=lambda o: (o["start"], o["lo"], o["hi"], o["depth"], -o["score"]))
        col.opens = dedupe(col.opens, lambda a, b: (a["start"], a["lo"], a["hi"], a["depth"]) == (b["start"], b["lo"], b["hi"], b["depth"]))
    ototals = [(add(columns[o["start"]].best_state(), o["score"]), o) for o in col.opens]
    if ototals:
        largest = max(x[0] for x in ototals)
        ototals = [x for x in ototals if not x[0] < sub(largest, BEAM)]
    if len(ototals) > OPEN_LIMIT:
        ototals = stable_sort(ototals, key=lambda x: -x[0])[:OPEN_LIMIT]
    col.opens = [x[1] for x in ototals]
    largest_open = max((x[0] for x in ototals), default=NEG_INF)

    def key(e):
        return sub(add(columns[e["start"]].best_state(), e["score"]), f32(f32(float(unigram[e["word"]])) / 1000.0))

    if len(col.edges) >= 2:
        col.edges = stable_sort(col.edges, key=lambda e: (e["start"], e["word"], -e["score"]))
        col.edges = dedupe(col.edges, lambda a, b: (a["start"], a["word"]) == (b["start"], b["word"]))
    if col.opens:
        col.edges = [e for e in col.edges if not key(e) < sub(largest_open, BEAM)]
    if len(col.edges) > EDGE_LIMIT:
        col.edges = stable_sort(col.edges, key=lambda e: -key(e))[:EDGE_LIMIT]
    # stage 4
    states = []
    for i, e in enumerate(col.edges):
        for j, st in enumerate(columns[e["start"]].states):
            states.append(((i, j), add(add(st[1], lang(st[2], e["word"])), e["score"]), e["word"]))
    if len(states) >= 2:
        states = dedupe(stable_sort(states, key=lambda s: (s[2], -s[1])), lambda a, b: a[2] == b[2])
        states = stable_sort(states, key=lambda s: -s[1])
    col.states = states[:STATE_LIMIT]
    best = col.best_state()
    for o in col.opens:
        best = max(best, add(columns[o["start"]].best_state(), o["score"]))
    col.best = best
    columns.append(col)


def lang(prev, nxt):
    lam = f32(START_W if prev == 0 else BIGRAM_W)
    return add(mul(lam, bigram(prev, nxt)), mul(sub(1.0, lam), uni(nxt)))


def path_sentence(columns, x, state):
    path = []
    s = state
    while s[0] is not None:
        i, j = s[0]
        e = columns[x].edges[i]
        path.append(e)
        x = e["start"]
        s = columns[x].states[j]
    text, reading, letters, evidence = "", [], "", 0.0
    for e in reversed(path):
        text += word_texts[e["word"]]
        for k, syl in enumerate(e["syls"]):
            reading.append(SYLLABLES[syl])
            letters += path_letters(e["partial"]) if k + 1 == len(e["syls"]) and e["partial"] else SYLLABLES[syl]
        evidence = add(evidence, e["evidence"])
    return [text, " ".join(reading), letters, evidence]


def collect(columns, max_sentences=2):
    last = columns[-1]
    partials = []
    running = NEG_INF
    for s, toks in last.groups:
        if not columns[s].best > NEG_INF:
            continue
        comps = []
        for score, node, edits in toks[:2]:
            for y in prefix[node]:
                if terminal[node] is not None and terminal[node] == y:
                    continue
                comps.append((y, sub(score, COMPLETION), node))
        comps = dedupe(stable_sort(comps, key=lambda c: (c[0], -c[1])), lambda a, b: a[0] == b[0])
        opens = [dict(syls=[], start=s, lo=0, hi=len(entries), depth=0, score=0.0)] + columns[s].opens[:10]
        for y, c, node in comps:
            for o in opens:
                if len(o["syls"]) >= 8:
                    continue
                lb, ub = narrow(o["lo"], o["hi"], o["depth"], y)
                if lb >= ub:
                    continue
                ext = add(o["score"], c)
                base = add(columns[o["start"]].best_state(), ext)
                end = first_longer(lb, ub, o["depth"] + 1)
                for i in range(lb, min(end, lb + PER_READING)):
                    w = entries[i][1]
                    total = sub(sub(base, f32(f32(float(entries[i][2])) / 1000.0)), f32(f32(float(unigram[w])) / 1000.0))
                    if total < sub(running, BEAM):
                        continue
                    running = max(running, total)
                    partials.append((total, dict(syls=o["syls"] + [y], start=o["start"], word=w,
                                                 score=add(ext, cost(entries[i][2])), evidence=ext, partial=node)))
    partials = stable_sort(partials, key=lambda p: -p[0])[:80]
    finals = [(st[1], None, st[0], st[2], None) for st in last.states]
    for total, e in partials:
        for j, p in enumerate(columns[e["start"]].states):
            score = add(add(p[1], lang(p[2], e["word"])), e["score"])
            finals.append((score, e, j, e["word"], p))
    finals = [(add(f[0], mul(END_W, bigram(f[3], 1))),) + f[1:] for f in finals]
    finals = stable_sort(finals, key=lambda f: -f[0])
    out = []
    for score, e, back, word, p in finals:
        if e is None:
            sen = path_sentence(columns, len(columns) - 1, (back, score, word))
        else:
            sen = path_sentence(columns, e["start"], p)
            sen[0] += word_texts[e["word"]]
            for k, syl in enumerate(e["syls"]):
                sen[1] = (sen[1] + " " if sen[1] else "") + SYLLABLES[syl]
                sen[2] += path_letters(e["partial"]) if k + 1 == len(e["syls"]) else SYLLABLES[syl]
            sen[3] = add(sen[3], e["evidence"])
        if any(x[0] == sen[0] for x in out):
            continue
        out.append(sen + [score])
        if len(out) == max_sentences:
            break
    return out


def main():
    typed = sys.argv[1] if len(sys.argv) > 1 else "nihao"
    observations = [observation(ch) for ch in typed]
    columns = [Column()]
    columns[0].states = [(None, 0.0, 0)]
    for _ in typed:
        search(columns, observations)
    last = columns[-1]
    if last.states:
        best = path_sentence(columns, len(columns) - 1, last.states[0])
        print("best state: %s | %s | %s | evidence %.9g | score %.9g" % (best[0], best[1], best[2], best[3], last.states[0][1]))
    evidence = 0.0
    for i, ch in enumerate(typed):
        alt = next((a for a in observations[i] if a[0] == ch), observations[i][-1])
        evidence = f32(evidence + f32(alt[1] * 1.0))
    print("typed evidence %.9g" % evidence)
    for text, reading, letters, ev, score in collect(columns):
        print("sentence: %s | %s | %s | evidence %.9g | score %.9g" % (text, reading, letters, ev, score))


if __name__ == "__main__":
    main()
