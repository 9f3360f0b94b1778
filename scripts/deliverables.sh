# The eight gauge modules that ship, by deliverable name; sourced by the
# scripts that pack and install them.
deliverables=(monoread upper-eicas lower-eicas goaround-button fuel-synoptic fuel-strip trim-quadrant egt-dial)
