"""What the Python package says of each folder file named on the command
line, one JSON object a line: per member its problems, the name extraction
writes it under and its bytes (hex; null where reading refuses), or the
error that refused the open."""

import json
import sys

import vff


def member_view(folder, member):
    try:
        data = folder.read(member).hex()
    except vff.Error:
        data = None
    return {"problems": sorted(member.problems), "file_name": member.file_name, "bytes": data}


for path in sys.argv[1:]:
    try:
        with vff.open(path) as folder:
            view = {"members": [member_view(folder, member) for member in folder]}
    except vff.Error as error:
        view = {"error": type(error).__name__}
    print(json.dumps(view))
