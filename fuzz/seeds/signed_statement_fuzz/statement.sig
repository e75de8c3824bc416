brevane-signature 1
document /client/manifest.json?os=linux
sha256 58c5e2c6ceedd4a40a95f0f422d761114f4a5dba19d8917d8cfc18352e704f75
version 1797339613
expires 2027-01-14T13:00:13Z
signature 38ca23a7437ec219 q2b+khPUyL3yDkK+i7sa3xbHL+6Vwb1PIv868NadkWMfRZ3F0qIiWl9p35K8e/FI5+E6bqqkJR63e+754s2EAA==
