<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad - Signed out</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>You are signed out</h1>
%%ifdef%%error%%<p class="msg err" id="error" role="alert">%%error%%</p>%%endif%%
%%ifdef%%pre_error%%<p class="msg err" id="pre_error" role="alert">%%pre_error%%</p>%%else%%<p class="msg info">Sign in again to read your mail.</p>%%endif%%
<form method="post" action="%%action%%">
<input type="hidden" name="cmd" value="login">
<input type="hidden" name="tcode" value="%%tcode%%">
<input type="hidden" name="pophost" value="%%pophost%%">
<label for="user">User name</label>
<input type="text" id="user" name="user" value="%%user%%" autocapitalize="none" autocorrect="off" spellcheck="false" required>
<label for="pass">Password</label>
<input type="password" id="pass" name="pass" required>
<button type="submit" id="go" name="login" value="Login">Sign in</button>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
