#!/usr/bin/python3
"""A Qt 5 window holding one text edit, for the tests: text dropped on it
lands in the edit, and each change of the text is written to OUT (whole, then
renamed into place).

usage: qt_text_edit.py TITLE OUT
"""
import os
import sys

from PyQt5.QtWidgets import QApplication, QTextEdit


def main():
    title, out = sys.argv[1], sys.argv[2]
    app = QApplication(sys.argv[:1])
    edit = QTextEdit()
    edit.setWindowTitle(title)
    edit.resize(400, 300)

    def changed():
        with open(out + ".new", "w", encoding="utf-8") as f:
            f.write(edit.toPlainText())
        os.replace(out + ".new", out)

    edit.textChanged.connect(changed)
    edit.show()
    sys.exit(app.exec_())


main()
