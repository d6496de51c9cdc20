# The package: the one version, the MSI built by scripts/package installed,
# upgraded and removed under Wine, and its signatures.
add_test(NAME package.readme-version COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/readme_version.sh)
