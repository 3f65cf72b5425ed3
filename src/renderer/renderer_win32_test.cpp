// Mirror window tests under Wine: see the next change.
