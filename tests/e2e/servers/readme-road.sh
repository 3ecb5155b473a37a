cmake --install build/release --prefix @PREFIX@
mkdir -p @LIB@ @LOGS@ && chown www-data: @LOGS@
cat > @CONFIG@ <<'EOF'
base_url = https://example.org/
name = Example
log_dir = @LOGS@
[settings]
Logging = 1
EOF
sitequery-index --config @CONFIG@ --publish @LIB@/current @SITE@
cat > @CRON_D@/sitequery <<'EOF'
30 2 * * * root sitequery-index --config @CONFIG@ --publish @LIB@/current --keep 3 @SITE@
EOF
