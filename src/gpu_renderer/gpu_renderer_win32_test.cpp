// Direct3D tests under Wine: see the next change.
