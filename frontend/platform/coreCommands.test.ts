import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it, vi } from 'vitest';
import { CORE_COMMANDS, channelOver, type ArgKind } from './coreCommands';

const core = resolve(dirname(fileURLToPath(import.meta.url)), '../../core');

interface TableLine {
  name: string;
  body: string;
  keys: string[];
}

/** The core's command table as its source lists it: one `command<&c::body>("name", Runs::..., keys...)` a line. */
function tableOf(source: string): TableLine[] {
  return [...source.matchAll(/command<&c::(\w+)>\("(\w+)",\s*Runs::\w+((?:,\s*(?:"\w+"|path_key\("\w+"\)))*)\)/g)].map((m) => ({
    body: m[1],
    name: m[2],
    keys: [...m[3].matchAll(/"(\w+)"/g)].map((k) => k[1]),
  }));
}

/** Splits at the commas outside angle brackets. */
function splitTop(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    if (list[i] === '<') depth++;
    else if (list[i] === '>') depth--;
    else if (list[i] === ',' && depth === 0) {
      parts.push(list.slice(start, i).trim());
      start = i + 1;
    }
  }
  if (list.slice(start).trim()) parts.push(list.slice(start).trim());
  return parts;
}

/** The parameter types of every command body, after the environment, and the aliases the headers declare. */
function bodiesOf(headers: string): { params: Map<string, string[]>; aliases: Map<string, string> } {
  const params = new Map<string, string[]>();
  for (const m of headers.matchAll(/CommandResult (\w+)\(CommandEnv&[^,)]*([^;]*)\);/g)) {
    const rest = m[2].replace(/\s+/g, ' ').replace(/^,/, '');
    params.set(
      m[1],
      splitTop(rest).map((p) => p.replace(/\s+\w+$/, '').trim()),
    );
  }
  const aliases = new Map([...headers.matchAll(/using (\w+) = ([^;]+);/g)].map((m) => [m[1], m[2].trim()]));
  return { params, aliases };
}

/** How the core's argument readers read a C++ parameter type. */
function kindOf(type: string, aliases: Map<string, string>): ArgKind {
  const alias = aliases.get(type);
  if (alias) return kindOf(alias, aliases);
  const optional = /^std::optional<(.+)>$/.exec(type);
  if (optional) return `optional ${kindOf(optional[1], aliases)}` as ArgKind;
  if (type === 'std::string') return 'text';
  if (type === 'std::int32_t') return 'integer';
  if (type === 'std::uint32_t') return 'unsigned';
  if (type === 'float' || type === 'double') return 'number';
  if (type === 'bool') return 'boolean';
  if (/^std::vector<std::pair<std::string,/.test(type)) return 'record';
  if (/^std::vector</.test(type)) return 'list';
  return 'record';
}

function coreSources() {
  const commands = join(core, 'commands');
  const headers = readdirSync(commands)
    .filter((f) => f.endsWith('.hpp'))
    .map((f) => readFileSync(join(commands, f), 'utf8'))
    .join('\n');
  return { table: tableOf(readFileSync(join(core, 'main', 'command_table.cpp'), 'utf8')), ...bodiesOf(headers) };
}

describe('the typed core commands', () => {
  const { table, params, aliases } = coreSources();

  it('name every command of the core table once, with its keys in reading order and kinds as the core reads them', () => {
    expect(table.length).toBeGreaterThan(30);
    const ours = Object.values(CORE_COMMANDS).map((spec) => ({ name: spec.name, kinds: Object.entries(spec.kinds) }));
    const theirs = table.map((line) => {
      const types = params.get(line.body);
      if (!types) throw new Error(`no declaration of ${line.body}`);
      return { name: line.name, kinds: line.keys.map((key, i) => [key, kindOf(types[i], aliases)]) };
    });
    const byName = <T extends { name: string }>(list: T[]) => [...list].sort((a, b) => a.name.localeCompare(b.name));
    expect(byName(ours)).toEqual(byName(theirs));
  });

  it('reads the table and the declarations the way the core writes them', () => {
    expect(
      tableOf('command<&c::export_pdf>("export_pdf", Runs::Task, path_key("sourcePath"), "pageIndices"),\ncommand<&c::markup_clear>("markup_clear", Runs::Main),'),
    ).toEqual([
      { body: 'export_pdf', name: 'export_pdf', keys: ['sourcePath', 'pageIndices'] },
      { body: 'markup_clear', name: 'markup_clear', keys: [] },
    ]);
    const { params: read, aliases: named } = bodiesOf(
      'using Pages = std::vector<std::pair<std::string, std::vector<Item>>>;\n' +
        'CommandResult go(CommandEnv& env, std::string id, std::vector<std::int32_t> pages,\n    Pages markups, std::optional<Legend> legend);\n' +
        'CommandResult none(CommandEnv& env);',
    );
    expect(read.get('go')?.map((t) => kindOf(t, named))).toEqual(['text', 'list', 'record', 'optional record']);
    expect(read.get('none')).toEqual([]);
  });

  it('send the command with the arguments given, and reject with the core text unchanged', async () => {
    const send = vi.fn(async (command: string) => {
      if (command === 'open_file') return 4;
      throw 'Document not found: d1';
    });
    const channel = channelOver(send);
    await expect(channel.openFile({ id: 'd1', path: '/plans/a.pdf' })).resolves.toBe(4);
    expect(send).toHaveBeenCalledWith('open_file', { id: 'd1', path: '/plans/a.pdf' });
    await expect(channel.getPdfOutline({ id: 'd1' })).rejects.toBe('Document not found: d1');
    await channel.markupClear().catch(() => undefined);
    expect(send).toHaveBeenLastCalledWith('markup_clear', {});
  });
});
