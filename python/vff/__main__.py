"""python3 -m vff."""
