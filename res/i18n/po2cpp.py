#!/usr/bin/env python3
"""Compiles gettext catalogues into the C++ table the program looks texts up in.

    po2cpp.py --output Catalogues.cpp [--pseudo kq308.pot] po/de.po po/zh_CN.po ...

Each po/<code>.po becomes one catalogue named <code>: its translated, not fuzzy
entries sorted by key (msgid, or msgctxt EOT msgid) and its Plural-Forms rule
as a C++ function. With --pseudo, the template also becomes the catalogue
en@pseudo: every text about 40 % longer, with accented letters, for layout tests.
"""
import argparse
import math
import os
import re
import sys

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', '"': '"', '\\': '\\', 'a': '\a', 'b': '\b', 'f': '\f', 'v': '\v'}


class PoError(Exception):
    pass


def unquote(text, where):
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise PoError(f'{where}: not a quoted string: {text}')
    body, out, i = text[1:-1], [], 0
    while i < len(body):
        ch = body[i]
        if ch == '\\':
            i += 1
            if i >= len(body) or body[i] not in ESCAPES:
                raise PoError(f'{where}: unknown escape in {text}')
            out.append(ESCAPES[body[i]])
        elif ch == '"':
            raise PoError(f'{where}: unescaped quote in {text}')
        else:
            out.append(ch)
        i += 1
    return ''.join(out)


def read_po(path):
    """The entries of a PO file: dicts with ctxt, id, id_plural, strs, fuzzy."""
    entries, entry, field = [], None, None

    def finish():
        nonlocal entry
        if entry is not None and 'id' in entry:
            entries.append(entry)
        entry = None

    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            where = f'{path}:{number}'
            line = line.rstrip('\n')
            if not line.strip():
                finish()
                continue
            if line.startswith('#~'):
                continue  # obsolete
            if line.startswith('#'):
                if entry is not None and 'id' in entry:
                    finish()
                if entry is None:
                    entry = {'ctxt': None, 'id_plural': None, 'strs': {}, 'fuzzy': False}
                if line.startswith('#,') and 'fuzzy' in [flag.strip() for flag in line[2:].split(',')]:
                    entry['fuzzy'] = True
                continue
            keyword, _, rest = line.partition(' ')
            if line.startswith('"'):
                if entry is None or field is None:
                    raise PoError(f'{where}: a string outside an entry')
                value = unquote(line, where)
                if isinstance(field, tuple):
                    entry['strs'][field[1]] += value
                else:
                    entry[field] += value
                continue
            if keyword in ('msgctxt', 'msgid') and entry is not None and 'id' in entry:
                finish()
            if entry is None:
                entry = {'ctxt': None, 'id_plural': None, 'strs': {}, 'fuzzy': False}
            m = re.fullmatch(r'msgstr\[(\d+)\]', keyword)
            if keyword in ('msgctxt', 'msgid', 'msgid_plural'):
                field = {'msgctxt': 'ctxt', 'msgid': 'id', 'msgid_plural': 'id_plural'}[keyword]
                entry[field] = unquote(rest, where)
            elif keyword == 'msgstr':
                field = ('strs', 0)
                entry['strs'][0] = unquote(rest, where)
            elif m:
                field = ('strs', int(m.group(1)))
                entry['strs'][field[1]] = unquote(rest, where)
            else:
                raise PoError(f'{where}: not a PO line: {line}')
    finish()
    return entries


PLURAL_CHARS = re.compile(r'[n0-9\s()?:<>=!&|%+\-*/]*')


def plural_rule(header, where):
    m = re.search(r'^Plural-Forms:\s*nplurals\s*=\s*(\d+)\s*;\s*plural\s*=\s*(.*?);?\s*$', header, re.M)
    if not m:
        return 2, 'n != 1'
    expr = m.group(2).strip().rstrip(';')
    # The expression is pasted into C++: only gettext's C subset may pass.
    if not PLURAL_CHARS.fullmatch(expr) or not expr:
        raise PoError(f'{where}: Plural-Forms expression not in C\'s arithmetic: {expr}')
    return int(m.group(1)), expr


ACCENTS = dict(zip('aeiouAEIOUcnyCNYszSZgG', 'áéíóúÁÉÍÓÚçñýÇÑÝšžŠŽğĞ'))
DIRECTIVE = re.compile(r'%(%|\d+\$)?[-+ #0-9.]*(hh|h|ll|l)?[sdux]|&.|\\.')


def pseudo(text):
    """The text with accented letters and about 40 % more letters, in brackets;
    printf directives, mnemonics (&X) and line breaks stay."""
    lines = []
    for line in text.split('\n'):
        out, letters, pos = [], [], 0
        for m in DIRECTIVE.finditer(line):
            chunk = ''.join(ACCENTS.get(c, c) for c in line[pos:m.start()])
            out.append(chunk)
            letters += [c.lower() for c in chunk if c.isalpha()]
            out.append(m.group(0))
            pos = m.end()
        chunk = ''.join(ACCENTS.get(c, c) for c in line[pos:])
        out.append(chunk)
        letters += [c.lower() for c in chunk if c.isalpha()]
        extra = math.ceil(len(letters) * 0.4)
        pad = ''.join(letters[i % len(letters)] for i in range(extra)) if letters else ''
        lines.append(''.join(out) + pad)
    return '[' + '\n'.join(lines) + ']'


def cxx_string(text):
    out = []
    for byte in text.encode('utf-8'):
        ch = chr(byte)
        if ch == '\\' or ch == '"':
            out.append('\\' + ch)
        elif ch == '\n':
            out.append('\\n')
        elif 0x20 <= byte < 0x7F and ch != '?':  # no trigraphs
            out.append(ch)
        else:
            out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def compile_catalogue(code, entries, where):
    header = next((e for e in entries if e['id'] == '' and e['ctxt'] is None), None)
    nplurals, expr = plural_rule(header['strs'].get(0, '') if header else '', where)
    table = []
    for e in entries:
        if e['id'] == '' or e['fuzzy']:
            continue
        key = e['id'] if e['ctxt'] is None else e['ctxt'] + '\x04' + e['id']
        if e['id_plural'] is None:
            forms = [e['strs'].get(0, '')]
        else:
            forms = [e['strs'].get(i, '') for i in range(nplurals)]
            if len(e['strs']) != nplurals:
                raise PoError(f'{where}: "{e["id"]}" has {len(e["strs"])} plural forms, the header says {nplurals}')
        if any(form == '' for form in forms):
            continue  # untranslated: English stays
        table.append((key, forms))
    table.sort(key=lambda item: item[0].encode('utf-8'))
    for a, b in zip(table, table[1:]):
        if a[0] == b[0]:
            raise PoError(f'{where}: "{a[0]}" twice')
    return {'code': code, 'table': table, 'nplurals': nplurals, 'expr': expr}


def write_cpp(catalogues, output):
    ident = lambda code: re.sub(r'[^A-Za-z0-9]', '_', code)
    out = ['// Generated by res/i18n/po2cpp.py from po/*.po: do not edit.',
           '#include "res/i18n/Catalogue.h"', '',
           '// The Plural-Forms expressions are pasted as their catalogues wrote them.',
           '#if defined(__GNUC__)', '#pragma GCC diagnostic ignored "-Wparentheses"', '#endif', '',
           'namespace kq308::i18n::detail {', 'namespace {']
    for c in catalogues:
        name = ident(c['code'])
        out.append(f'unsigned long Plural_{name}([[maybe_unused]] unsigned long n) {{')
        out.append(f'    return static_cast<unsigned long>({c["expr"]});')
        out.append('}')
        forms, entries = [], []
        for key, texts in c['table']:
            entries.append(f'    {{{cxx_string(key)}, {len(forms)}, {len(texts)}}},')
            forms += [f'    {cxx_string(t)},' for t in texts]
        if len(forms) >= 65536:
            raise PoError(f'{c["code"]}: too many texts')
        out.append(f'constexpr const char* kForms_{name}[] = {{')
        out += forms or ['    "",']
        out.append('};')
        out.append(f'constexpr Entry kEntries_{name}[] = {{')
        out += entries or ['    {"", 0, 1},']
        out.append('};')
    out.append('constexpr Catalogue kCatalogues[] = {')
    for c in sorted(catalogues, key=lambda c: c['code']):
        name = ident(c['code'])
        n = len(c['table'])
        out.append(f'    {{"{c["code"]}", std::span<const Entry>(kEntries_{name}, {n}), kForms_{name}, &Plural_{name}}},')
    out.append('};')
    out.append('}  // namespace')
    out.append('')
    out.append('std::span<const Catalogue> Catalogues() {')
    out.append('    return kCatalogues;' if catalogues else '    return {};')
    out.append('}')
    out.append('')
    out.append('}  // namespace kq308::i18n::detail')
    text = '\n'.join(out) + '\n'
    # Unchanged output keeps its time stamp, so nothing recompiles.
    if os.path.exists(output) and open(output, encoding='utf-8').read() == text:
        return
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--output', required=True)
    parser.add_argument('--pseudo', help='the template (kq308.pot) for the en@pseudo catalogue')
    parser.add_argument('po', nargs='*')
    args = parser.parse_args()
    try:
        catalogues = []
        for path in args.po:
            code = os.path.splitext(os.path.basename(path))[0]
            if not re.fullmatch(r'[a-z]{2,3}(_[A-Z]{2})?(@[a-z]+)?', code):
                raise PoError(f'{path}: not a language code: {code}')
            catalogues.append(compile_catalogue(code, read_po(path), path))
        if args.pseudo:
            entries = read_po(args.pseudo)
            for e in entries:
                if e['id'] == '':
                    e['strs'] = {0: 'Plural-Forms: nplurals=2; plural=(n != 1);\n'}
                elif e['id_plural'] is None:
                    e['strs'] = {0: pseudo(e['id'])}
                else:
                    e['strs'] = {0: pseudo(e['id']), 1: pseudo(e['id_plural'])}
                e['fuzzy'] = False
            catalogues.append(compile_catalogue('en@pseudo', entries, args.pseudo))
        write_cpp(catalogues, args.output)
    except (PoError, OSError) as error:
        print(f'po2cpp: {error}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
