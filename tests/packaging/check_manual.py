"""The manual pages: groff reads them without a warning, and quorvane-batch.1 documents
every command and option that `quorvane-batch --help` lists, and no command it lacks.

    check_manual.py QUORVANE_BATCH PAGE...
"""
import re
import subprocess
import sys


def roff_text(line):
    """A roff source line as read: escapes of the hyphen and font changes undone."""
    line = line.replace("\\-", "-").replace("\\e", "\\")
    return re.sub(r"\\f[BIPR]", "", line)


def sections(page_lines, macro):
    """Text under each `macro` heading (".SH" or ".SS"), keyed by its first word."""
    out, name = {}, None
    for line in page_lines:
        if line.startswith(".SH ") or line.startswith(".SS "):
            name = None
        if line.startswith(macro + " "):
            name = roff_text(line[len(macro) + 1:]).strip('"').split()[0]
            out[name] = []
        elif name is not None:
            out[name].append(roff_text(line))
    return {k: "\n".join(v) for k, v in out.items()}


def main(batch, pages):
    failures = []
    for page in pages:
        lint = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page], capture_output=True, text=True)
        if lint.returncode != 0 or lint.stderr:
            failures.append(f"{page}: groff warns:\n{lint.stderr}")

    help_text = subprocess.run([batch, "--help"], capture_output=True, text=True, check=True).stdout
    # The usage lines, then one line per command: two blanks, its name, its arguments.
    usage, commands = "", {}
    for line in help_text.splitlines():
        if re.match(r"  \S", line):
            commands[line.split()[0]] = re.findall(r"--[a-z][a-z0-9-]*", line)
        else:
            usage += line + "\n"

    page = next(p for p in pages if p.endswith("quorvane-batch.1"))
    lines = open(page, encoding="utf-8").read().splitlines()
    top = sections(lines, ".SH")
    documented = sections(lines[lines.index(".SH COMMANDS"):], ".SS")
    for option in re.findall(r"--[a-z][a-z0-9-]*", usage):
        if not re.search(r"^\.B[IR]? " + re.escape(option) + r"\b", top.get("OPTIONS", ""), re.M):
            failures.append(f"global option {option} is not under OPTIONS")
    for name, options in commands.items():
        if name not in documented:
            failures.append(f"command {name} has no .SS {name} under COMMANDS")
            continue
        for option in options:
            if not re.search(r"^\.B[IR]? " + re.escape(option) + r"(\s|$)", documented[name], re.M):
                failures.append(f"option {option} of {name} is not documented under .SS {name}")
    for name in documented:
        if name not in commands:
            failures.append(f".SS {name} documents a command quorvane-batch does not have")

    for f in failures:
        print("FAIL", f)
    print(f"{len(commands)} commands checked against {page}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
