"""Code shown in the markdown files is the code the tests build: a line
`<!-- example: PATH -->` (PATH from the top of the tree) must be followed,
after blank lines only, by a fenced code block holding exactly the file at
PATH. Every markdown file of the tree is read, outside build trees and
hidden folders."""
import os
import re
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MARKER = re.compile(r"^<!-- example: (\S+) -->$")
EXAMPLE = "examples/zarnix_example.c"


def markdown_files(root):
    """The markdown files under root, skipping hidden folders and build trees
    (folders with a CMakeCache.txt)."""
    for folder, dirs, files in os.walk(root):
        if "CMakeCache.txt" in files:
            dirs[:] = []
            continue
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def drifts(text, root):
    """(marked path, problem) for each marker in text whose block is not the
    file's exact contents; [] when every one is."""
    lines = text.split("\n")
    found = []
    for i, line in enumerate(lines):
        m = MARKER.match(line)
        if not m:
            continue
        path = m.group(1)
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        if j == len(lines) or not lines[j].startswith("```"):
            found.append((path, "no code block follows the marker"))
            continue
        end = next((k for k in range(j + 1, len(lines)) if lines[k] == "```"), None)
        if end is None:
            found.append((path, "the code block is not closed"))
            continue
        block = "\n".join(lines[j + 1:end]) + "\n"
        try:
            with open(os.path.join(root, path), encoding="utf-8", newline="") as f:
                source = f.read()
        except OSError as e:
            found.append((path, f"cannot be read: {e.strerror}"))
            continue
        if block != source:
            found.append((path, "the code block differs from the file"))
    return found


class TreeExamples(unittest.TestCase):
    def test_every_marked_block_is_its_file(self):
        marked = []
        for path in markdown_files(ROOT):
            with open(path, encoding="utf-8", newline="") as f:
                text = f.read()
            shown = os.path.relpath(path, ROOT)
            marked += [shown for line in text.split("\n") if MARKER.match(line)]
            for example, problem in drifts(text, ROOT):
                self.fail(f"{shown}: {example}: {problem}")
        self.assertIn(os.path.join("docs", "c-example.md"), marked)


class Checker(unittest.TestCase):
    """The check itself, on a scratch tree with one example file."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        os.makedirs(os.path.join(self.root, "examples"))
        self.code = "int main(void) {\n    return 0;\n}\n"
        with open(os.path.join(self.root, EXAMPLE), "w") as f:
            f.write(self.code)

    def tearDown(self):
        self.tmp.cleanup()

    def page(self, block, marker=EXAMPLE, gap="\n"):
        return f"# Title\n\n<!-- example: {marker} -->\n{gap}```c\n{block}```\n\nAfter.\n"

    def test_cases(self):
        cases = [
            ("the same code", self.page(self.code), []),
            ("a blank line less after the marker", self.page(self.code, gap=""), []),
            ("a line changed", self.page(self.code.replace("0", "1")), ["differs"]),
            ("a trailing line added", self.page(self.code + "\n"), ["differs"]),
            ("the last line left out", self.page("int main(void) {\n    return 0;\n"), ["differs"]),
            ("no block", "<!-- example: examples/zarnix_example.c -->\n\nText.\n", ["no code block"]),
            ("a block never closed", "<!-- example: examples/zarnix_example.c -->\n```c\n" + self.code,
             ["not closed"]),
            ("a file that is not there", self.page(self.code, marker="examples/gone.c"), ["cannot be read"]),
            ("no marker", "```c\nanything\n```\n", []),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                problems = [problem for _, problem in drifts(text, self.root)]
                self.assertEqual(len(problems), len(expected), problems)
                for problem, words in zip(problems, expected):
                    self.assertIn(words, problem)

    def test_build_trees_and_hidden_folders_are_not_read(self):
        for folder in ("docs", "build", ".git"):
            os.makedirs(os.path.join(self.root, folder))
            with open(os.path.join(self.root, folder, "page.md"), "w") as f:
                f.write("text\n")
        open(os.path.join(self.root, "build", "CMakeCache.txt"), "w").close()
        found = [os.path.relpath(p, self.root) for p in markdown_files(self.root)]
        self.assertEqual(found, [os.path.join("docs", "page.md")])


if __name__ == "__main__":
    unittest.main()
