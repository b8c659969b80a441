#!/usr/bin/env python3
"""Where the wall time of one ninja run went: the steps it ran (from the lines of .ninja_log that the run
wrote), their summed time, the critical path through the build graph with those times (the least wall time
any number of jobs could reach), and the steps by kind of output.

Usage: tools/data-steps.py BUILD_DIR LOG TARGET, where LOG holds the .ninja_log lines of one run."""
import collections
import re
import subprocess
import sys


def read_steps(build, log):
    # One line an output; the outputs of one step share its start, end and command hash.
    steps = {}
    prefix = build.rstrip('/') + '/'
    with open(log) as lines:
        for line in lines:
            fields = line.rstrip('\n').split('\t')
            if len(fields) != 5 or line.startswith('#'):
                continue
            start, end, _, output, command = fields
            output = output[len(prefix):] if output.startswith(prefix) else output
            steps.setdefault((command, int(start), int(end)), []).append(output)
    return steps


def read_inputs(build, target):
    # Each file's direct inputs, from the graph that ninja prints for the target.
    text = subprocess.run(['ninja', '-C', build, '-t', 'graph', target], check=True, capture_output=True,
        text=True).stdout
    labels = {}
    rules = set()
    arrows = []
    for line in text.splitlines():
        node = re.match(r'"(0x[0-9a-f]+)" \[label="([^"]*)"(, shape=ellipse)?\]$', line)
        if node:
            labels[node.group(1)] = node.group(2)
            if node.group(3):
                rules.add(node.group(1))
            continue
        arrow = re.match(r'"(0x[0-9a-f]+)" -> "(0x[0-9a-f]+)"', line)
        if arrow:
            arrows.append((arrow.group(1), arrow.group(2)))
    into = collections.defaultdict(list)
    for source, sink in arrows:
        into[sink].append(source)
    prefix = build.rstrip('/') + '/'
    inputs = collections.defaultdict(set)
    def relative(node):
        name = labels.get(node, node)
        return name[len(prefix):] if name.startswith(prefix) else name
    for sink, sources in into.items():
        if sink in rules:
            continue
        for source in sources:
            for origin in (into[source] if source in rules else [source]):
                inputs[relative(sink)].add(relative(origin))
    return inputs


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, log, target = sys.argv[1:]
    steps = read_steps(build, log)
    if not steps:
        sys.exit('no steps in ' + log)
    seconds = {}
    for (_, start, end), outputs in steps.items():
        for output in outputs:
            seconds[output] = (end - start) / 1000.0
    inputs = read_inputs(build, target)

    finish = {}
    def path_to(name, depth=0):
        # The longest chain of steps that ends with the one that wrote name.
        if name not in finish:
            finish[name] = (0.0, [])
            before = max((path_to(i, depth + 1) for i in inputs.get(name, ())), default=(0.0, []))
            finish[name] = (before[0] + seconds.get(name, 0.0), before[1] + ([name] if name in seconds else []))
        return finish[name]

    sys.setrecursionlimit(10000)
    critical = max((path_to(name) for name in seconds), key=lambda p: p[0])
    wall = (max(end for _, _, end in steps) - min(start for _, start, _ in steps)) / 1000.0
    total = sum(end - start for _, start, end in steps) / 1000.0
    print(f'{len(steps)} steps, {total:.1f} s summed, {wall:.1f} s wall, critical path {critical[0]:.1f} s:',
        ' > '.join(f'{name} {seconds[name]:.2f}' for name in critical[1]))
    kinds = collections.defaultdict(lambda: [0, 0.0, 0.0])
    for (_, start, end), outputs in steps.items():
        kind = kinds[outputs[0].rsplit('.', 1)[-1] if '.' in outputs[0].rsplit('/', 1)[-1] else outputs[0]]
        kind[0] += 1
        kind[1] += (end - start) / 1000.0
        kind[2] = max(kind[2], (end - start) / 1000.0)
    for kind, (count, summed, longest) in sorted(kinds.items(), key=lambda k: -k[1][1]):
        print(f'  {kind:<24} {count:4d} steps {summed:7.1f} s summed, longest {longest:5.2f} s')


main()
