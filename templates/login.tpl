<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad - Login</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Sign in to your mail</h1>
%%ifdef%%error_plain%%<p class="msg err" id="error" role="alert">%%error_plain%%</p>%%else%%%%ifdef%%error%%<p class="msg err" id="error" role="alert">%%error%%</p>%%endif%%%%endif%%
%%ifdef%%pre_error%%<p class="msg err" id="pre_error" role="alert">%%pre_error%%</p>%%endif%%
%%include%%signin.inc%%
<p class="foot">%%product%%</p>
</main>
</body>
</html>
