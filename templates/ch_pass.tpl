<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Change password - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Change password</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<form method="post" action="%%action%%" id="chpassform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<input type="hidden" name="pop_name" value="%%pop_name%%">
<input type="hidden" name="pop_user" value="%%pop_user%%">
<p>Account <b id="account">%%pop_user%%</b> at <b id="host">%%pop_name%%</b></p>
<label for="old_pass">Current password</label>
<input type="password" id="old_pass" name="old_pass" autocomplete="current-password">
<label for="new_pass1">New password</label>
<input type="password" id="new_pass1" name="new_pass1" autocomplete="new-password">
<label for="new_pass2">New password again</label>
<input type="password" id="new_pass2" name="new_pass2" autocomplete="new-password">
<div class="tools"><button type="submit" id="do_ch_pass" name="do_ch_pass" value="1">Change password</button></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
