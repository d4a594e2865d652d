#!/usr/bin/env python3
"""man_page_help_test.py RAVLO PAGE.scd: the manual page and ravlo's --help
texts (the top level's and each command's) name the same commands and the
same options, and the page names every setting a help text names.

Commands in help are the words that begin each row of a "Commands:" list;
in the page, the first bold words of each entry of its COMMANDS section.
Options are -x and --name in any help text (but not after a "|", where
another program's options begin) and in the page's bold text."""
import re
import subprocess
import sys

ravlo, page_path = sys.argv[1], sys.argv[2]

OPTION = re.compile(r"(?:(?<=\s)|(?<=^)|(?<=[\[(,/\"'`=]))"
                    r"(--[a-z][a-z0-9-]*|-[a-zA-Z](?![A-Za-z0-9-]))")
SETTING = re.compile(r"\b(?:RAVLO|SSL|HTTPS?|NO|XDG)_[A-Z0-9_]*[A-Z0-9]\b"
                     r"|\b(?:https_proxy|no_proxy)\b")


def help_text(words):
    run = subprocess.run([ravlo, *words, "--help"], capture_output=True,
                         text=True, env={"PATH": "/usr/bin:/bin"}, check=False)
    if run.returncode != 0:
        sys.exit(f"ravlo {' '.join(words)} --help exited {run.returncode}: "
                 f"{run.stderr}")
    return run.stdout


def listed_commands(text):
    """The command paths of the rows of a "Commands:" list."""
    found, inside = [], False
    for line in text.splitlines():
        if line.rstrip().endswith("Commands:"):
            inside = True
            continue
        if inside and not line.strip():
            inside = False
        if not inside or not re.match(r"  \S", line):
            continue
        term = re.split(r"\s{2,}", line.strip())[0]
        words = []
        for word in term.split():
            if not re.fullmatch(r"[a-z][a-z0-9-]*", word):
                break
            words.append(word)
        if words:
            found.append(tuple(words))
    return found


def options_in(text):
    found = set()
    for line in text.splitlines():
        found.update(OPTION.findall(line.split("|")[0] if "| " in line else line))
    return found


# Every help text: the top level, each listed command, and each command's
# leading words (a noun's own help), following any list they hold.
texts, seen, commands = {}, set(), set()
queue = [()]
while queue:
    words = queue.pop(0)
    if words in seen:
        continue
    seen.add(words)
    text = help_text(list(words))
    texts[words] = text
    for command in listed_commands(text):
        commands.add(" ".join(command))
        queue.extend(command[:n] for n in range(1, len(command) + 1))

help_options = set().union(*(options_in(t) for t in texts.values()))
help_settings = set().union(*(SETTING.findall(t) for t in texts.values()))

page = open(page_path, encoding="utf-8").read()
page_unescaped = page.replace("\\_", "_").replace("\\*", "*")
sections = re.split(r"^# ", page, flags=re.M)
command_section = next((s for s in sections if s.startswith("COMMANDS")), "")
page_commands = set()
for line in command_section.splitlines()[1:]:
    m = re.match(r"\*([a-z][a-z0-9 -]*)\*", line)
    if m:
        page_commands.add(m.group(1).strip())
prose = re.sub(r"^```$.*?^```$", "", page, flags=re.M | re.S)
bold = re.findall(r"\*((?:[^*\\\n]|\\.)+)\*", prose)
page_options = set()
for span in bold:
    page_options.update(OPTION.findall(span.replace("\\_", "_")))

problems = []
for what, in_help, in_page in (("commands", commands, page_commands),
                               ("options", help_options, page_options)):
    if missing := sorted(in_help - in_page):
        problems.append(f"{what} in --help but not in {page_path}: "
                        + ", ".join(missing))
    if missing := sorted(in_page - in_help):
        problems.append(f"{what} in {page_path} but in no --help: "
                        + ", ".join(missing))
if missing := sorted(s for s in help_settings if s not in page_unescaped):
    problems.append(f"settings in --help but not in {page_path}: "
                    + ", ".join(missing))
if problems:
    sys.exit("\n".join(problems))
print(f"{len(commands)} commands, {len(help_options)} options, "
      f"{len(help_settings)} settings; help texts read: "
      + ", ".join(" ".join(("ravlo",) + w) for w in texts))
