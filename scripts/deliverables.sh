# The gauge modules that ship, by deliverable name, from their one list in
# gauges/deliverables.txt; sourced by the scripts that pack, install and
# preview them.
mapfile -t deliverables < <(grep '^[a-z]' "$(dirname "${BASH_SOURCE[0]}")/../gauges/deliverables.txt")
