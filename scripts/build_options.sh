# The configuration of the normal build tree, shared by scripts/run.sh and
# scripts/test.sh so that the tree one of them built is the other's too
# (nothing is compiled again for other flags).  Sourced, not run.
# shellcheck disable=SC2034
vq_build_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_WERROR=ON)
