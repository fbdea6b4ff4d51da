#!/usr/bin/env python3
"""CPU time used by a process and all its descendants over a stretch of time, read from /proc.

    tree_cpu.py <pid> <seconds> [extra pid...]

Prints the tree's share of one core over the stretch, then one line per process (the extra
pids, such as the X server, are listed on their own and not counted in the tree).
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def stat(pid):
    """(parent pid, name, cpu ticks) of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # After the name: state, ppid, ..., utime (14th field overall), stime (15th).
    return int(fields[1]), name, int(fields[11]) + int(fields[12])


def tree(root):
    """{pid: (name, ticks)} of root and every descendant."""
    everyone = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            found = stat(int(entry))
            if found:
                everyone[int(entry)] = found
    members, todo = {}, [root]
    while todo:
        pid = todo.pop()
        if pid in everyone and pid not in members:
            members[pid] = everyone[pid][1:]
            todo.extend(child for child, (parent, _, _) in everyone.items() if parent == pid)
    return members


def main():
    root, seconds = int(sys.argv[1]), float(sys.argv[2])
    extras = [int(pid) for pid in sys.argv[3:]]
    before = tree(root)
    extra_before = {pid: stat(pid) for pid in extras}
    start = time.monotonic()
    time.sleep(seconds)
    after = tree(root)
    extra_after = {pid: stat(pid) for pid in extras}
    elapsed = time.monotonic() - start

    def share(ticks):
        return 100.0 * ticks / TICKS / elapsed

    total = 0
    lines = []
    for pid, (name, ticks) in sorted(after.items()):
        used = ticks - before.get(pid, (name, 0))[1]
        total += used
        lines.append(f"    {name:<24} pid {pid:<8} {share(used):6.1f} %")
    print(f"  process tree: {share(total):.1f} % of one core over {elapsed:.1f} s")
    print("\n".join(lines))
    for pid in extras:
        if extra_before[pid] and extra_after[pid]:
            name = extra_after[pid][1]
            print(f"  not counted: {name:<16} pid {pid:<8} {share(extra_after[pid][2] - extra_before[pid][2]):6.1f} %")


if __name__ == "__main__":
    main()
